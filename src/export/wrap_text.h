// SPDX-License-Identifier: GPL-3.0-or-later
// The screen-width wrap of message bodies.
#pragma once

#include <string>
#include <string_view>

namespace merpsion {

// Breaks every CR LF-ended line of text that is longer than width characters
// after each width characters. Text after the last LF is never broken. A
// width below 1 means no wrapping.
std::string wrapText(std::string_view text, int width);

// True when wrapText would change text.
bool needsWrap(std::string_view text, int width);

}  // namespace merpsion
