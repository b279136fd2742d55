// SPDX-License-Identifier: GPL-3.0-or-later
// TIMEZONEH: the time-zone routine the Date line takes its zone text from.
#pragma once

#include <cstddef>

#include "platform/clock.h"

namespace merpsion {

// Size of the buffer TIMEZONEH fills.
inline constexpr std::size_t kZoneBufferSize = 10;

// Fills buffer, kZoneBufferSize characters that are all NUL when it is called,
// with the local zone's offset from UTC at this moment as a sign and four
// digits ("+0100", "-0500"). The rest of the buffer stays NUL.
void TIMEZONEH(char* buffer, const platform::Clock& clock);

}  // namespace merpsion
