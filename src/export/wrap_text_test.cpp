// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/wrap_text.h"

#include <gtest/gtest.h>

namespace merpsion {
namespace {

TEST(WrapText, BreaksAfterWidthCharacters) {
  // 200 = 80 + 80 + 40, so width 80 gives two full pieces and a rest.
  const std::string l200(200, 'a');
  struct Case {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {l200 + "\r\n", 80,
       std::string(80, 'a') + "\r\n" + std::string(80, 'a') + "\r\n" + std::string(40, 'a') +
           "\r\n"},
      {std::string(80, 'b') + "\r\n", 40,
       std::string(40, 'b') + "\r\n" + std::string(40, 'b') + "\r\n"},
      {std::string(40, 'c') + "\r\n", 40, std::string(40, 'c') + "\r\n"},
      {"", 80, ""},
      {l200, 80, l200},                               // no LF: unchanged
      {"abcdef\r\nxyz", 2, "ab\r\ncd\r\nef\r\nxyz"},  // text after the last LF stays whole
      {l200 + "\r\n", 0, l200 + "\r\n"},              // no width: no wrapping
      {l200 + "\r\n", -5, l200 + "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.want) << c.width;
}

}  // namespace
}  // namespace merpsion
