#include "palmtop/group_index.h"

#include <gtest/gtest.h>

#include "palmtop/test_lists.h"

namespace merpsion::palmtop {
namespace {

using testlists::groupLine;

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
  for (int i = 1; i <= 1005; ++i) bytes += groupLine("g." + std::to_string(i));
  const auto groups = readGroupIndex(bytes);
  ASSERT_EQ(groups.size(), 999u);
  EXPECT_EQ(groups[101].name, "g.102");
  EXPECT_EQ(groups[998].name, "g.999");
}

}  // namespace
}  // namespace merpsion::palmtop
