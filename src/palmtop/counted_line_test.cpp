// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/counted_line.h"

#include <gtest/gtest.h>

namespace merpsion::palmtop {
namespace {

// Lengths 13 and 10 put the values of CR and LF into the prefix, and 300 needs two length bytes (1
// * 256 + 0x2c). A text holding CR LF and "@" comes back intact because the reader goes by the
// length and does not search for a line end.
TEST(CountedLine, LengthBytesAreRawAndRoundTrip) {
  EXPECT_EQ(encodeCountedLine(""), std::string("@\0\0\0 \r\n", 7));
  EXPECT_EQ(encodeCountedLine(std::string(13, 'a')).substr(0, 5), std::string("@\0\0\x0d ", 5));
  EXPECT_EQ(encodeCountedLine(std::string(10, 'a')).substr(0, 5), std::string("@\0\0\x0a ", 5));
  EXPECT_EQ(encodeCountedLine(std::string(300, 'a')).substr(0, 5), std::string("@\0\x01\x2c ", 5));
  const std::string text = "\r\n@x\n";
  const std::string bytes = encodeCountedLine(text) + encodeCountedLine("");
  std::size_t pos = 0;
  EXPECT_EQ(decodeCountedLine(bytes, pos), text);
  EXPECT_EQ(decodeCountedLine(bytes, pos), "");
  EXPECT_EQ(pos, bytes.size());
  std::size_t cut = 0;
  // The first line takes 5 + 5 + 2 = 12 bytes, so eight of them cut its text; pos must stay at 0.
  EXPECT_FALSE(decodeCountedLine(bytes.substr(0, 8), cut));
  EXPECT_EQ(cut, 0u);
}

TEST(CountedLine, TheCheckSaysWhatStandsAtAPosition) {
  // Ten bytes: "@" at 0, the length at 1 to 3, the space at 4, "abc" at 5 to 7, CR at 8 and LF at
  // 9. Each case below damages one of these places.
  const std::string whole = encodeCountedLine("abc");
  const auto with = [&](std::size_t at, char c) {
    std::string bytes = whole;
    bytes[at] = c;
    return bytes;
  };
  struct Case {
    std::string bytes;
    CountedLineCheck want;
  } cases[] = {
      {whole, CountedLineCheck::Whole},
      {whole.substr(0, 6), CountedLineCheck::NotALine},  // fewer than seven bytes
      {with(0, 'x'), CountedLineCheck::NotALine},        // no "@"
      {with(4, 'x'), CountedLineCheck::Cut},             // no " "
      {whole.substr(0, 9), CountedLineCheck::Cut},       // the end is cut
      {with(8, '\n'), CountedLineCheck::NoLineEnd},
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(checkCountedLine(c.bytes, 0, length), c.want) << c.bytes;
  }
  std::size_t length = 0;
  EXPECT_EQ(checkCountedLine(whole + whole, whole.size(), length), CountedLineCheck::Whole);
  EXPECT_EQ(length, 3u);
  // A position past the end is an ordinary NotALine, not an out-of-range read.
  EXPECT_EQ(checkCountedLine(whole, whole.size() + 1, length), CountedLineCheck::NotALine);
}

TEST(CountedLine, TheLenientReaderTrustsOnlyTheLength) {
  // Neither "@" nor " " is checked, and whatever two bytes follow the text
  // count as its line end.
  const std::string bytes = std::string("x\0\0\x02yab--", 9) + encodeCountedLine("c");
  std::size_t pos = 0;
  EXPECT_EQ(readCountedLineLenient(bytes, pos), "ab");
  EXPECT_EQ(pos, 9u);
  EXPECT_EQ(readCountedLineLenient(bytes, pos), "c");
  EXPECT_EQ(pos, bytes.size());
  // A last line may lack its line end; a line the end cuts is not read.
  const std::string lastWithoutEnd("@\0\0\x01 z", 6);
  pos = 0;
  EXPECT_EQ(readCountedLineLenient(lastWithoutEnd, pos), "z");
  EXPECT_EQ(pos, lastWithoutEnd.size());
  // Four bytes cut the prefix itself; five hold the prefix but not the one text byte it promises.
  for (const std::size_t cut : {std::size_t{4}, std::size_t{5}}) {
    pos = 0;
    EXPECT_EQ(readCountedLineLenient(lastWithoutEnd.substr(0, cut), pos), std::nullopt);
    EXPECT_EQ(pos, 0u);
  }
}

}  // namespace
}  // namespace merpsion::palmtop
