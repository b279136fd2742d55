// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace merpsion::platform {
namespace {

// Pins down the two sets of case rules, cp1252 and ASCII, and the line splitting. Bytes above 0x7F
// are written as hex escapes, so the expected values do not hang on the encoding of the source.
TEST(Text, FoldsCp1252Letters) {
  EXPECT_TRUE(equalsFolded("CAF\xC9 \x8A\x8C\x8E\x9F", "caf\xE9 \x9A\x9C\x9E\xFF"));
  EXPECT_FALSE(equalsFolded("\xD7", "\xF7"));  // × and ÷ are not a letter pair
  EXPECT_FALSE(equalsFolded("abc", "abcd"));
}

TEST(Text, UpperCaseIsTheReverseOfTheFold) {
  // Goes through every byte value in both directions, so a letter pair present in only one of the
  // two functions shows up, with its byte number in the message.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (foldCase(c) != c) {
      EXPECT_EQ(upperCase(foldCase(c)), c) << b;
    }
    if (upperCase(c) != c) {
      EXPECT_EQ(foldCase(upperCase(c)), c) << b;
    }
  }
  EXPECT_EQ(upperCase("caf\xE9 \xF7\xFF"), "CAF\xC9 \xF7\x9F");
}

TEST(Text, AsciiCaseChangesOnlyAToZ) {
  EXPECT_EQ(asciiLower("Subst M:\xC9"), "subst m:\xC9");
  EXPECT_EQ(asciiUpper("dir/w m:\\*.*\xE9"), "DIR/W M:\\*.*\xE9");
  EXPECT_TRUE(startsWithAsciiFolded("SUBST = m:", "subst"));
  EXPECT_TRUE(startsWithAsciiFolded("psion", "PSION"));
  EXPECT_FALSE(startsWithAsciiFolded("subs", "subst"));
  // A letter pair in cp1252, but outside ASCII, so it must not match here.
  EXPECT_FALSE(startsWithAsciiFolded("\xC9", "\xE9"));
  EXPECT_TRUE(isAsciiLetter('m') && isAsciiLetter('Z'));
  // '@' and '[' are the neighbours of 'A' and 'Z', which catches a range that is one too wide.
  EXPECT_FALSE(isAsciiLetter('@') || isAsciiLetter('[') || isAsciiLetter('\xC9'));
}

// Copies each line handed out into a string of its own; raw chooses nextRaw() over next().
std::vector<std::string> linesOf(std::string_view text, bool raw) {
  std::vector<std::string> out;
  LineReader lines(text);
  while (lines.more()) out.emplace_back(raw ? lines.nextRaw() : lines.next());
  return out;
}

TEST(LineReader, LinesEndAtLfAndACrBeforeItGoesWithIt) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(linesOf("a\r\nb\nc", false), (Lines{"a", "b", "c"}));
  EXPECT_EQ(linesOf("a\r\nb\nc", true), (Lines{"a\r", "b", "c"}));
  // Only one CR goes with its LF, so the first line keeps the other; the LF at the end starts no
  // third line.
  EXPECT_EQ(linesOf("a\r\r\n\r\n", false), (Lines{"a\r", ""}));
  EXPECT_EQ(linesOf("last\r", false), (Lines{"last\r"}));  // no LF: the CR stays
  EXPECT_EQ(withoutTrailingCr("last\r"), "last");
  EXPECT_EQ(withoutTrailingCr("a\r\r"), "a\r");
  EXPECT_TRUE(linesOf("", false).empty());
  EXPECT_EQ(linesOf("\n", false), (Lines{""}));

  LineReader lines("ab\ncd");
  EXPECT_EQ(lines.position(), 0u);
  EXPECT_EQ(lines.next(), "ab");
  EXPECT_TRUE(lines.endedByLf());
  // Two letters and the LF are behind it, so "cd" starts at 3.
  EXPECT_EQ(lines.position(), 3u);
  EXPECT_EQ(lines.next(), "cd");
  EXPECT_FALSE(lines.endedByLf());
  EXPECT_FALSE(lines.more());
}

}  // namespace
}  // namespace merpsion::platform
