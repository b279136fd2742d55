#include "export/gathering.h"

#include <gtest/gtest.h>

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
