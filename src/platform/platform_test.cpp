/*
 * Covers reading, renaming, trailing separators, wildcards and cp1252 letter case in one place.
 * The file tests work in their own temporary directory, while the others compare fixed strings.
 * Bytes over 0x7F are written as hex escapes, so the results do not depend on the encoding of the
 * source.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace merpsion::platform {
namespace {

TEST(Files, ReadFileGivesNothingForWhatIsNotAReadableFile) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("a/x"), std::string("\x00\xff\r\n", 4));
  EXPECT_EQ(readFile(dir.file("a/x")), std::string("\x00\xff\r\n", 4));
  // The path "a" exists only because "a/x" was written below it.
  EXPECT_EQ(readFile(dir.file("a")), std::nullopt);  // a directory
  EXPECT_EQ(readFile(dir.file("missing")), std::nullopt);
}

TEST(Paths, RemovesOneTrailingSeparator) {
  EXPECT_EQ(removeTrailingSeparator("/data/merrow/"), "/data/merrow");
  EXPECT_EQ(removeTrailingSeparator("/data/merrow//"), "/data/merrow/");
  EXPECT_EQ(removeTrailingSeparator("/data/merrow"), "/data/merrow");
  EXPECT_EQ(removeTrailingSeparator(""), "");
  // On POSIX a backslash is an ordinary character.
  EXPECT_EQ(removeTrailingSeparator("D:\\MERROW\\"), "D:\\MERROW\\");
}

// In the last row 0xC9 and 0xE9 are the two cases of one cp1252 letter, so they match only with
// folding. "*" against "" shows that a star may take nothing.
TEST(Wildcards, MatchLikeTheLinkProgram) {
  struct Case {
    const char* pattern;
    const char* name;
    bool fold;
    bool match;
  } cases[] = {
      {"rep*.rep", "rep0001.rep", false, true},
      {"rep*.rep", "REP0001.REP", true, true},
      {"rep*.rep", "REP0001.REP", false, false},
      {"rep*.rep", "rep.rep", false, true},
      {"rep*.rep", "reply.txt", false, false},
      {"*.*", "temp.tmp", false, true},
      {"msg?????.msg", "msg00001.msg", false, true},
      {"msg?????.msg", "msg0001.msg", false, false},
      {"*", "", false, true},
      {"a*b*c", "aXbYbc", false, true},
      {"CAF\xC9", "caf\xE9", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchWildcard(c.pattern, c.name, c.fold), c.match) << c.pattern << " " << c.name;
}

// The distance between the cases varies: 0xC9 to 0xE9 is 0x20, 0x8A to 0x9A is 0x10 and 0x9F to
// 0xFF is 0x60, so no single offset would do.
TEST(Text, FoldsCp1252Letters) {
  EXPECT_TRUE(equalsFolded("CAF\xC9 \x8A\x8C\x8E\x9F", "caf\xE9 \x9A\x9C\x9E\xFF"));
  // These two are 0x20 apart like a letter pair, so a fold that just adds 0x20 would wrongly join
  // them.
  EXPECT_FALSE(equalsFolded("\xD7", "\xF7"));  // × and ÷ are not a letter pair
  // A common beginning is not enough; the lengths must agree.
  EXPECT_FALSE(equalsFolded("abc", "abcd"));
}

}  // namespace
}  // namespace merpsion::platform

namespace merpsion::platform {
namespace {

TEST(Files, RenameNeverReplacesAnotherFile) {
  testing::TempDir dir;
  testing::writeBytes(dir.file("a"), "a");
  testing::writeBytes(dir.file("b"), "b");
  EXPECT_FALSE(renameFile(dir.file("a"), dir.file("b")));
  EXPECT_EQ(testing::readBytes(dir.file("b")), "b");
  EXPECT_TRUE(renameFile(dir.file("a"), dir.file("c")));
  // "a" is gone and "b" is still there, so the refused move changed nothing and the second one
  // left no copy.
  EXPECT_EQ(testing::fileNames(dir.path()), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(renameFile(dir.file("missing"), dir.file("d")));
}

}  // namespace
}  // namespace merpsion::platform
