// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/wrap_text.h"

namespace merpsion {

// Wraps LF-ended lines at a fixed width, scanning from LF to LF; needsWrap makes the same scan
// with the same length test but copies nothing, so the two must change together.
std::string wrapText(std::string_view text, int width) {
  if (width < 1) return std::string(text);
  const auto w = static_cast<std::size_t>(width);
  std::string out;
  out.reserve(text.size() + text.size() / w * 2 + 2);
  std::size_t p = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', p);
    if (lf == std::string_view::npos) break;
    // n counts the characters from p up to and including the LF.
    std::size_t n = lf - p + 1;
    // The 2 leaves room for CR LF, so a line of exactly w characters stays whole; at width 2,
    // abcdef gives n 8, 6, 4 and so two cuts.
    while (n > w + 2) {
      out.append(text.substr(p, w));
      out.append("\r\n");
      p += w;
      n -= w;
    }
    out.append(text.substr(p, lf + 1 - p));
    p = lf + 1;
  }
  out.append(text.substr(p));
  return out;
}

bool needsWrap(std::string_view text, int width) {
  if (width < 1) return false;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t p = 0;;) {
    const std::size_t lf = text.find('\n', p);
    if (lf == std::string_view::npos) return false;
    if (lf - p + 1 > w + 2) return true;
    p = lf + 1;
  }
}

}  // namespace merpsion
