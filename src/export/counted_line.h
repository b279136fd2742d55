// The counted line of the palmtop's files, and the screen-width wrap of
// message bodies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace merpsion {

// The most text bytes one counted line may carry on the palmtop.
inline constexpr std::size_t kMaxCountedLine = 65535;

// "@", the text's length as three big-endian bytes, " ", the text, CR LF.
// The length field holds up to 16,777,215; callers keep texts within
// kMaxCountedLine.
std::string encodeCountedLine(std::string_view text);

// Reads the counted line that starts at pos in bytes, as the palmtop does:
// the length from the prefix, then that many bytes, then CR LF. Returns the
// text and moves pos past the line; nullopt (pos unchanged) when the bytes
// there are not a whole counted line.
std::optional<std::string> decodeCountedLine(std::string_view bytes, std::size_t& pos);

// Breaks every CR LF-ended line of text that is longer than width characters
// after each width characters. Text after the last LF is never broken. A
// width below 1 means no wrapping.
std::string wrapText(std::string_view text, int width);

}  // namespace merpsion
