// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace merpsion {
namespace {

TEST(Subjects, OneReplyPrefixAndItsSpaceGo) {
  EXPECT_EQ(subjectWithoutReply("RE:Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Re: Lunch"), "Re: Lunch");
  EXPECT_EQ(subjectWithoutReply("re:"), "");
  EXPECT_EQ(subjectWithoutReply("Re"), "Re");
  EXPECT_EQ(subjectWithoutReply("Reply"), "Reply");
}

}  // namespace
}  // namespace merpsion
