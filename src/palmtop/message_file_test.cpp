// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/message_file.h"

#include <gtest/gtest.h>

namespace merpsion::palmtop {
namespace {

// A break inside "Ann\r\nBcc: x" must not start a header line of its own. The text already in out
// has to stay in front.
TEST(MessageFile, TheHeaderKeepsItsSixLinesWhateverItsFieldsHold) {
  std::string out = "before\r\n";
  appendMessageHeader(out, {"<a\r\nb@x>", "Ann\r\nBcc: x", "merrow.\nchat", "Lunch\r",
                            "Date: 21 Oct 1998     Time: 13:05:33"});
  EXPECT_EQ(out,
            "before\r\n"
            "<a  b@x>\r\n"
            "Ann  Bcc: x\r\n"
            "Newsgroups: merrow. chat\r\n"
            "Subject: Lunch \r\n"
            "Date: 21 Oct 1998     Time: 13:05:33\r\n"
            "\r\n");
  EXPECT_EQ(numberedFileName(7, ".msg"), "msg00007.msg");
}

}  // namespace
}  // namespace merpsion::palmtop
