// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace merpsion {
namespace {

TEST(Subjects, OneReplyPrefixAndItsSpaceGo) {
  EXPECT_EQ(normaliseSubject("RE:Lunch"), "Lunch");
  EXPECT_EQ(normaliseSubject("Re: Lunch"), "Lunch");
  EXPECT_EQ(normaliseSubject("Re: Re: Lunch"), "Re: Lunch");
  EXPECT_EQ(normaliseSubject("re:"), "");
  EXPECT_EQ(normaliseSubject("Re"), "Re");
  EXPECT_EQ(normaliseSubject("Reply"), "Reply");
}

}  // namespace
}  // namespace merpsion
