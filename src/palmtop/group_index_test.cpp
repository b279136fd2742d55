// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/group_index.h"

#include <gtest/gtest.h>

#include "palmtop/newsgroup_list.h"
#include "palmtop/test_lists.h"

namespace merpsion::palmtop {
namespace {

using testlists::groupLine;

// The third line ends right after its mark, so it has no name but still takes its place as a
// group. An unended last line counts too.
TEST(GroupIndex, NameFromColumn18AndAllReadFromColumn13) {
  const std::string bytes = groupLine("Mail", '*') + groupLine("merrow.help.hardware", 'D') +
                            "0000000 001 *\r\n"              // shorter than column 18
                            "short\n"                        // a bare LF, no column 13
                            "0000000 001 d  1 merrow.chat";  // no line end; "d" is not "D"
  const auto groups = readGroupIndex(bytes);
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].name, "Mail");
  EXPECT_FALSE(groups[0].allRead);
  EXPECT_EQ(groups[1].name, "merrow.help.hardware");
  EXPECT_TRUE(groups[1].allRead);
  EXPECT_EQ(groups[2].name, "");
  EXPECT_EQ(groups[3].name, "");
  EXPECT_FALSE(groups[3].allRead);
  EXPECT_EQ(groups[4].name, "merrow.chat");
  EXPECT_FALSE(groups[4].allRead);
  EXPECT_TRUE(readGroupIndex("").empty());
}

TEST(GroupIndex, TakesUpTo999Lines) {
  std::string bytes;
  // Six lines more than the limit; they are dropped from the end, so the earlier groups keep their
  // numbers.
  for (int i = 1; i <= 1005; ++i) bytes += groupLine("g." + std::to_string(i));
  const auto groups = readGroupIndex(bytes);
  ASSERT_EQ(groups.size(), 999u);
  EXPECT_EQ(groups[101].name, "g.102");
  EXPECT_EQ(groups[998].name, "g.999");
}

TEST(GroupIndex, ANameWithALineBreakLeavesEveryLaterLineInPlace) {
  // The second name has an explicit length of 18 so that its NUL and the "x" behind it are kept.
  const std::vector<std::string> names = {"Mail", std::string("merrow.bad\r\nname\0x", 18),
                                          "merrow.lf\nonly\tand tab", "merrow.announce",
                                          "merrow.chat"};
  std::string bytes;
  for (const auto& name : names) bytes += groupIndexLine(0, 1, '*', 1, name);
  const auto groups = readGroupIndex(bytes);
  // An unreplaced CR LF would make one name two lines and move each group after it up by one
  // number.
  ASSERT_EQ(groups.size(), names.size());
  EXPECT_EQ(groups[0].name, "Mail");
  EXPECT_EQ(groups[1].name, "merrow.bad  name x");  // each control byte is one space
  EXPECT_EQ(groups[2].name, "merrow.lf only and tab");
  EXPECT_EQ(groups[3].name, "merrow.announce");
  EXPECT_EQ(groups[4].name, "merrow.chat");

  // The newsgroup list keeps its count and one line per name in the same way.
  const std::string list = newsgroupListText(names);
  EXPECT_EQ(list.substr(0, 11), "5\r\n\r\nMail\r\n");
  const auto read = readNewsgroupList(list);
  ASSERT_EQ(read.size(), names.size());
  EXPECT_EQ(read[1], "merrow.bad  name x");
  EXPECT_EQ(read[3], "merrow.announce");
  EXPECT_EQ(read[4], "merrow.chat");
}

}  // namespace
}  // namespace merpsion::palmtop
