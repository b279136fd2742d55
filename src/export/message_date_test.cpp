// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/message_date.h"

#include <gtest/gtest.h>

namespace merpsion {
namespace {

// Each row is read by readMessageDate and printed by formatMessageTime, so one string checks the
// reading, the move to UTC and the layout together. "Tue, 31 Dec 2002 22:30 PDT" has no seconds,
// so readUsualDate declines it and the tokens read it: PDT is -7 hours, and 22:30 plus 7 hours is
// 05:30 on 1 January 2003. The weekday is not checked against the date: 1 Oct 1998 was a Thursday,
// yet a row calling it Wed must still read.
TEST(MessageDate, ReadsInternetDates) {
  // The two EST5EDT rows of 8 Mar 2026, the second Sunday of that March, stand on either side of
  // the 02:00 change. 01:59:59 still takes -300 minutes and gives 06:59:59, while 03:00:00 takes
  // -240 and gives 07:00:00, one second later in UTC.
  struct Case {
    const char* text;
    // A date that reads always prints as 30 characters, so the empty string cannot be mistaken for
    // a result.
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
      // The 12-hour clock, then the zone.
      {"Wed 29 May 2019 06:09:22 PM EDT", "29 May 2019     Time: 22:09:22"},
      {"Wed, 29 May 2019 12:00:00 AM +0000", "29 May 2019     Time: 00:00:00"},
      {"Wed, 29 May 2019 12:30 PM", "29 May 2019     Time: 12:30:00"},
      {"29 May 2019 11:59:59 pm (local) GMT", "29 May 2019     Time: 23:59:59"},
      {"Sat, 1 Jan 2000 12:10 AM -0100", "01 Jan 2000     Time: 01:10:00"},
      {"Thu, 31 Dec 1998 11:30:00 PM -0100", "01 Jan 1999     Time: 00:30:00"},
      {"21 Oct 1998 13:05 PM", "21 Oct 1998     Time: 13:05:00"},  // not a 12-hour time
      {"21 Oct 1998 00:05 AM", "21 Oct 1998     Time: 00:05:00"},
      // UT, GMT and UTC with an offset of their own.
      {"Wed, 21 Oct 1998 14:05:33 GMT+0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 UT-0230", "21 Oct 1998     Time: 16:35:33"},
      {"Wed, 21 Oct 1998 14:05:33 utc +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 02:05:33 PM GMT+0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 GMT+01", "21 Oct 1998     Time: 14:05:33"},  // GMT alone
      {"Wed, 21 Oct 1998 14:05:33 GMT+0160", "21 Oct 1998     Time: 14:05:33"},
      // An offset after fractions of a second or after any zone name.
      {"Wed, 21 Oct 1998 14:05:33.123 +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 CEST +0200", "21 Oct 1998     Time: 12:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 XYZ +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed, 21 Oct 1998 14:05:33 EST -0400", "21 Oct 1998     Time: 18:05:33"},
      // POSIX-style zones: summer time by the rules of the year and place.
      {"Wed, 21 Oct 1998 14:05:33 EST5EDT", "21 Oct 1998     Time: 18:05:33"},
      {"Mon, 2 Nov 1998 14:05:33 EST5EDT", "02 Nov 1998     Time: 19:05:33"},
      {"Sun, 8 Mar 2026 01:59:59 EST5EDT", "08 Mar 2026     Time: 06:59:59"},
      {"Sun, 8 Mar 2026 03:00:00 EST5EDT", "08 Mar 2026     Time: 07:00:00"},
      {"Wed, 1 Jul 2026 14:00:00 PST8PDT", "01 Jul 2026     Time: 21:00:00"},
      {"Wed, 1 Jul 2026 14:00:00 CET-1CEST", "01 Jul 2026     Time: 12:00:00"},
      {"Wed, 14 Jan 2026 14:00:00 CET-1CEST", "14 Jan 2026     Time: 13:00:00"},
      // The American rules before 1987, and none before 1967.
      {"Tue, 21 Oct 1980 14:05:33 EST5EDT", "21 Oct 1980     Time: 18:05:33"},
      {"Fri, 21 Oct 1960 14:05:33 EST5EDT", "21 Oct 1960     Time: 19:05:33"},
      // A comment with an escaped parenthesis in it; a year of three digits.
      {"Wed, (B\\)ST) 21 Oct 1998 14:05:33 +0100", "21 Oct 1998     Time: 13:05:33"},
      {"Wed,  21 Oct 998 14:05:33 +0100", ""},
      {"", ""},
      {"yesterday", ""},
      {"31 Feb 1998 10:00:00", ""},
      {"21 Oct 1998 24:00:00", ""},
      {"21 Oct 1998", ""},
      {"21 Foo 1998 10:00", ""},
  };
  for (const auto& c : cases) {
    const auto t = readMessageDate(c.text);
    // The conditional yields a std::string, so the comparison with want is by content, not by
    // pointer. EXPECT lets the later rows run after a mismatch, and the streamed text tells which
    // row failed.
    EXPECT_EQ(t ? formatMessageTime(*t) : "", c.want) << c.text;
  }
  // "junk" is passed over as a weekday, then "date" is not a day number, so the reading fails and
  // the trimmed stored text is written instead.
  EXPECT_EQ(dateLine("\t junk date  "), "Date: junk date");
  // A text that cannot be read stays one line.
  EXPECT_EQ(dateLine("Wed, 21 Oct\r\n1998\tlater\r\n"), "Date: Wed, 21 Oct  1998 later");
  // A readable date replaces the stored text: 14:05 is 845 minutes, less 60 for the zone is 785,
  // which is 13:05.
  EXPECT_EQ(dateLine("Wed, 21 Oct 1998 14:05:33 +0100"), "Date: 21 Oct 1998     Time: 13:05:33");
}

// The usual form is read by position; the same text with a blank doubled
// goes through the tokens. Both must give the same moment, or none.
TEST(MessageDate, TheUsualFormReadsAsTheTokensReadIt) {
  // The rows carry no expected result, since only agreement between the two readings is tested.
  // Some are forms that readUsualDate must decline, such as the five-digit "+01000", which the
  // tokens then read with no adjustment.
  const char* texts[] = {
      "Wed, 21 Oct 1998 14:05:33 +0100",    "Thu, 1 Oct 1998 23:30:00 -0130",
      "Fri, 31 Dec 9999 23:59:59 -0100",    "Sat, 1 Jan 1000 00:00:00 +0001",
      "Sun, 30 Jun 2024 23:59:60 +0000",    "Mon, 29 Feb 2000 9:05:33 +0160",
      "Tue, 29 Feb 1999 10:00:00 +0100",    "Wed, 21 Oct 1998 24:00:00 +0100",
      "Wed, 21 Oct 1998 14:60:00 +0100",    "Wed, 21 Oct 1998 14:05:61 +0100",
      "Wed, 0 Oct 1998 14:05:33 +0100",     "Wed, 21 Oct 0998 14:05:33 +0100",
      "Wed, 21 Oct 1998 14:05:33 +01000",   "Wed, 21 Oct 1998 14:05:33 +0100 (BST)",
      "Wed, 21 Oct 1998 14:05:33 *0100",    "Wed, 21 Oct 1998 14:05:33 -0100x",
      "Mar, 21 Oct 1998 14:05:33 +0100",    "wED, 21 oCT 1998 14:05:33 +2359",
      "Wed, 21 Oct 1998 14:05:333 +0100",   "Wed, 21 Okt 1998 14:05:33 +0100",
      "21 Oct 1998 14:05:33 +0100",         "01 Oct 1998 00:05:33 -0030",
      "Wed, 21 Oct 1998 14:05:33 GMT",      "21 Oct 1998 14:05:33 GMT",
      "Wed, 21 Oct 1998 14:05:33 GMT+0100", "Wed, 21 Oct 1998 14:05:33 GMTX",
      "Wed, 21 Oct 1998 14:05:33 gmt",      "Wed, 21 Oct 1998 14:05:33 GMT (x)",
      "32 Oct 1998 14:05:33 +0100",         "1 Jan 1999 0:0:00 +0100",
  };
  for (const char* text : texts) {
    const std::string_view form = text;
    const std::size_t blank = form.find(' ');
    // Without a blank, the second substr below would throw, so the test stops here instead.
    ASSERT_NE(blank, std::string_view::npos);
    // The second piece starts with the blank itself, so the added one makes two: "Wed,  21 Oct".
    // readUsualDate then meets a blank where it needs a digit, or a letter when the text starts
    // with the day, and gives up.
    const std::string spaced =
        std::string(form.substr(0, blank)) + " " + std::string(form.substr(blank));
    const auto usual = readMessageDate(text);
    const auto tokens = readMessageDate(spaced);
    // Two failed readings both become empty strings and so count as agreement.
    EXPECT_EQ(usual ? formatMessageTime(*usual) : "", tokens ? formatMessageTime(*tokens) : "")
        << text;
  }
  // Past the year 9999 in UTC: no moment.
  EXPECT_FALSE(readMessageDate("Fri, 31 Dec 9999 23:59:59 -0100").has_value());
  // Second 60 is accepted but kept off the shortcut for times that stay within their day. The
  // calendar arithmetic adds 60 seconds to 23:59, which carries into the next day and month.
  EXPECT_EQ(formatMessageTime(*readMessageDate("Sun, 30 Jun 2024 23:59:60 +0000")),
            "01 Jul 2024     Time: 00:00:00");
}

}  // namespace
}  // namespace merpsion
