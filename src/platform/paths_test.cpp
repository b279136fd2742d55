// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace merpsion::platform {
namespace {

// Compares literal paths with expected text, so none of them has to exist on disk.
TEST(Paths, RemovesOneTrailingSeparator) {
  EXPECT_EQ(removeTrailingSeparator("/data/merrow/"), "/data/merrow");
  EXPECT_EQ(removeTrailingSeparator("/data/merrow//"), "/data/merrow/");
  EXPECT_EQ(removeTrailingSeparator("/data/merrow"), "/data/merrow");
  // Empty input has no last character to look at and must come back empty.
  EXPECT_EQ(removeTrailingSeparator(""), "");
#ifdef _WIN32
  // The cases above run on Windows too, so both "/" and "\" must count as separators there.
  EXPECT_EQ(removeTrailingSeparator("D:\\MERROW\\"), "D:\\MERROW");
#else
  // On POSIX a backslash is an ordinary character.
  EXPECT_EQ(removeTrailingSeparator("D:\\MERROW\\"), "D:\\MERROW\\");
#endif
}

TEST(Paths, TheFileNameIsTheLastPart) {
  EXPECT_EQ(fileNameOf("/data/frompsi/rep0001.rep"), "rep0001.rep");
  EXPECT_EQ(fileNameOf("rep0001.rep"), "rep0001.rep");
  // A closing separator leaves an empty last part, not "frompsi".
  EXPECT_EQ(fileNameOf("/data/frompsi/"), "");
}

}  // namespace
}  // namespace merpsion::platform
