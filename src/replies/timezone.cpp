// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/timezone.h"

#include <cstdlib>

namespace merpsion {

void TIMEZONEH(char* buffer, const platform::Clock& clock) {
  const int offset = clock.now().utcOffsetMinutes;
  // Zones lie within -12:00 and +14:00; anything wider is cut to four digits.
  const int magnitude = std::abs(offset) % (100 * 60);
  const int hours = magnitude / 60;
  const int minutes = magnitude % 60;
  buffer[0] = offset < 0 ? '-' : '+';
  buffer[1] = static_cast<char>('0' + hours / 10);
  buffer[2] = static_cast<char>('0' + hours % 10);
  buffer[3] = static_cast<char>('0' + minutes / 10);
  buffer[4] = static_cast<char>('0' + minutes % 10);
}

}  // namespace merpsion
