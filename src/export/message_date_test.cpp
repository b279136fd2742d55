#include "export/message_date.h"

#include <gtest/gtest.h>

namespace merpsion {
namespace {

TEST(MessageDate, ReadsInternetDates) {
  struct Case {
    const char* text;
    const char* want;  // "" when unreadable
  } cases[] = {
      {"Wed, 21 Oct 1998 14:05:33 +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Thu, 1 Oct 1998 23:30:00 -0130", "02 Oct 1998     Time: 01:00:00"},
      {"Wed, 21 Oct 1998 14:05:33 GMT", "21 Oct 1998     Time: 14:05:33"},
      {"21 Oct 1998 00:10:00 +0100", "20 Oct 1998     Time: 23:10:00"},
      {"Wed, 1 Oct 98 14:05:33", "01 Oct 1998     Time: 14:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 +0100 (BST)", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 EST", "21 Oct 1998     Time: 19:05:33"},
      {"Tue, 31 Dec 2002 22:30 PDT", "01 Jan 2003     Time: 05:30:00"},
      {"1 Oct 1998 14:05:33", "01 Oct 1998     Time: 14:05:33"},
      {"  Wed,  21  OCT  49   14:05:33   +0000  ", "21 Oct 2049     Time: 14:05:33"},
      {"Wed 21 oct 1998 14:05:33 +0160", "21 Oct 1998     Time: 14:05:33"},  // bad minutes
      {"Wed, 21 Oct 1998 14:05:33 XYZ", "21 Oct 1998     Time: 14:05:33"},   // unknown zone
      {"(c) 21 Oct 1998 (x (y)) 14:05:33 -0000", "21 Oct 1998     Time: 14:05:33"},
      {"1 Jan 2000 00:00:00 +2359", "31 Dec 1999     Time: 00:01:00"},
      {"Wed. 21 Oct 1998 14:05:33 +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Mi., 1 Oct 1998 14:05:33 -0100", "01 Oct 1998     Time: 15:05:33"},
      {"", ""},
      {"yesterday", ""},
      {"31 Feb 1998 10:00:00", ""},
      {"21 Oct 1998 24:00:00", ""},
      {"21 Oct 1998", ""},
      {"21 Foo 1998 10:00", ""},
  };
  for (const auto& c : cases) {
    const auto t = readMessageDate(c.text);
    EXPECT_EQ(t ? formatMessageTime(*t) : "", c.want) << c.text;
  }
  EXPECT_EQ(dateLine("\t junk date  "), "Date: junk date");
}

}  // namespace
}  // namespace merpsion
