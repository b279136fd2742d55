// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/table_names.h"

#include <gtest/gtest.h>

namespace merpsion::store {
namespace {

// Compares whole results: a name without dots stays as it is, neighbouring dots are not merged,
// and an empty name stays empty.
TEST(TableNames, EveryDotOfAGroupNameBecomesAColon) {
  EXPECT_EQ(tableNameFromGroup("merrow.help.hardware"), "merrow:help:hardware");
  EXPECT_EQ(tableNameFromGroup("Mail"), "Mail");
  EXPECT_EQ(tableNameFromGroup(".a..b."), ":a::b:");
  EXPECT_EQ(tableNameFromGroup(""), "");
}

}  // namespace
}  // namespace merpsion::store
