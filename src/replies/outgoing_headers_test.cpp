// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/outgoing_headers.h"

#include <gtest/gtest.h>

#include <set>

#include <climits>
#include <vector>

#include "replies/header_syntax_check.h"
#include "replies/timezone.h"
#include "support/test_clock.h"

namespace merpsion {
namespace {

using platform::LocalDateTime;

using testing::FixedClock;

// The weekday is passed by hand, counted from 0 for Sunday, and is not worked out from the date,
// so a case that checks the day name must give the right one. The offset is in minutes east of
// UTC; 60 gives "+0100".
LocalDateTime at(int y, int mo, int d, int h, int mi, int s, int weekday, int offset = 60) {
  return testing::localTime(y, mo, d, h, mi, s, weekday, offset);
}

// The address goes in twice, inside the angle brackets of the sender text and bare. The id stays
// text, so a case can pass one that is not a number.
SenderIdentity ann(std::string address = "ann@merrow.example", std::string id = "1042") {
  return {"Ann Demo <" + address + ">", address, id, false};
}

TEST(MessageIdNumber, TakesTheLeadingNumberRounded) {
  // Halves round away from zero (12.5 to 13, -2.5 to -3), an exponent is not read ("1e3" is 1),
  // and text without a leading number gives 0. Values out of range stop at the int32 limits, and
  // the rounding of "2147483647.5" must not step past the upper one.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"123", 123},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {" 7", 7},
      {"12.5", 13},
      {"12.49", 12},
      {"-2.5", -3},
      {"-4", -4},
      {"+9", 9},
      {".5", 1},
      {"1e3", 1},
      {"2147483647", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"2147483647.5", INT32_MAX},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(messageIdNumber(text), n) << '"' << text << '"';
}

TEST(MessageIdSerial, IsFixedPerNumberAndSafeInAMessageId) {
  EXPECT_EQ(messageIdSerial(123), messageIdSerial(123));
  // Fixed constants: these values hold in every run and on every machine.
  EXPECT_EQ(messageIdSerial(0), "29970781");
  // Records already stored carry serials in their IDs, so a change of the formula has to show up
  // here.
  EXPECT_EQ(messageIdSerial(123), "29970966");
  std::vector<std::string> seen;
  // Both int32 limits with their neighbours, and the numbers around zero, are where an overflow or
  // a lost sign would make two serials equal.
  for (std::int32_t n :
       {INT32_MIN, INT32_MIN + 1, -19980521, -1, 0, 1, 2, 3, 1042, INT32_MAX - 1, INT32_MAX}) {
    const std::string s = messageIdSerial(n);
    // A minus sign is allowed in first place only; the search for other characters then starts at
    // index 1.
    EXPECT_EQ(s.find_first_not_of("0123456789", s[0] == '-' ? 1 : 0), std::string::npos)
        << n << " gives " << s;
    // A lone "-" would pass the digit check above, since nothing follows the sign.
    EXPECT_NE(s, "-");
    for (const auto& other : seen) EXPECT_NE(s, other) << n;
    seen.push_back(s);
  }
}

TEST(MessageIdDomain, StartsAtTheFirstAt) {
  EXPECT_EQ(messageIdDomain("ann@merrow.example"), "@merrow.example");
  // With two at signs the cut is at the first, so the second stays in the result. Without one the
  // result is empty, not the whole address.
  EXPECT_EQ(messageIdDomain("ann@relay@merrow.example"), "@relay@merrow.example");
  EXPECT_EQ(messageIdDomain("ann.merrow.example"), "");
  EXPECT_EQ(messageIdDomain(""), "");
}

TEST(Timezone, FillsSignAndFourDigitsAndLeavesTheRestNul) {
  for (const auto& [offset, text] : std::vector<std::pair<int, std::string>>{
           {60, "+0100"}, {-300, "-0500"}, {0, "+0000"}, {330, "+0530"}, {-570, "-0930"}}) {
    // The zeroes matter: TIMEZONEH writes the first five characters only and adds no end mark, so
    // the text is read below by its length.
    char buffer[kZoneBufferSize] = {};
    TIMEZONEH(buffer, FixedClock({at(2025, 1, 1, 0, 0, 0, 3, offset)}));
    EXPECT_EQ(std::string(buffer, 5), text);
    EXPECT_EQ(std::string(buffer + 5, kZoneBufferSize - 5), std::string(5, '\0'));
  }
}

TEST(OutgoingHeaders, MondayTheThirdOfMarchAtFivePastNine) {
  // 3 March 2025 was a Monday.
  const auto monday = at(2025, 3, 3, 9, 5, 7, 1);
  // One moment is enough here: the clock gives it again for each of the reads that a header block
  // makes.
  FixedClock clock({monday});
  MessageIdSequence sequence;
  // The stamp pads each part to a fixed width, while the Date line writes the day without a
  // leading zero: "03" against "3".
  EXPECT_EQ(makeOutgoingHeaders(ann(), clock, sequence),
            "Message-ID: <20250303090507" + messageIdSerial(1042) +
                "@merrow.example>\r\n"
                "Date: Mon, 3 Mar 2025 09:05:07 +0100\r\n");
}

TEST(OutgoingHeaders, DateLineReadsTheClockBeforeTheMessageIdLine) {
  // The zone, the Date line and the Message-ID line each read the clock.
  FixedClock clock({at(2024, 12, 31, 23, 59, 58, 2, -300), at(2024, 12, 31, 23, 59, 59, 2, -300),
                    at(2025, 1, 1, 0, 0, 0, 3, -300)});
  MessageIdSequence sequence;
  const std::string block = makeOutgoingHeaders(ann("a@b.example", "abc"), clock, sequence);
  EXPECT_EQ(block, "Message-ID: <20250101000000" + messageIdSerial(0) +
                       "@b.example>\r\n"
                       "Date: Tue, 31 Dec 2024 23:59:59 -0500\r\n");
  // One read more or less would shift the moments between the lines.
  EXPECT_EQ(clock.reads(), 3u);
}

// Every ID keeps the local time of the load; equal ones are kept apart by
// the serial, against the IDs of this run and those Outgoing holds.
TEST(OutgoingHeaders, IdsKeepTheLoadTimeAndAreKeptApartByTheSerial) {
  const auto t = at(2024, 2, 29, 23, 59, 59, 4);
  FixedClock clock({t});  // nine replies within one second
  MessageIdSequence sequence;
  const std::string serial = messageIdSerial(1042);
  // An ID of this second already in Outgoing, and one far in the future.
  sequence.take("20240229235959" + serial + ".1@merrow.example");
  // An ID with a later stamp must not pull the new ones forward: the replies below still carry
  // 2024.
  sequence.take("20991231235959" + serial + "@merrow.example");
  std::vector<std::string> lines, keys;
  for (int i = 0; i < 9; ++i) {
    const std::string block = makeOutgoingHeaders(ann(), clock, sequence);
    lines.push_back(block.substr(0, block.find("\r\n")));
    // lastKey belongs to the latest ID, so it is fetched before the next block is made.
    keys.push_back(sequence.lastKey());
    EXPECT_NE(block.find("Date: Thu, 29 Feb 2024 23:59:59 +0100\r\n"), std::string::npos);
    EXPECT_TRUE(testing::isMessageIdLine(lines.back())) << lines.back();
    // OutgoingWriter::held finds stored records by this key, so the key read back from the block
    // must equal the one the sequence reports.
    EXPECT_EQ(messageIdKey(block), keys.back());
  }
  EXPECT_EQ(lines[0], "Message-ID: <20240229235959" + serial + "@merrow.example>");
  // The plain serial was still free for the first reply; ".1" is taken, so the second gets ".2"
  // and the ninth ".9".
  EXPECT_EQ(lines[1], "Message-ID: <20240229235959" + serial + ".2@merrow.example>");
  EXPECT_EQ(lines[8], "Message-ID: <20240229235959" + serial + ".9@merrow.example>");
  EXPECT_EQ(keys[0], "20240229235959");
  EXPECT_EQ(keys[1], "20240229235959-2");
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 9u);

  // A later second starts again with the plain serial; a clock that went
  // back keeps its own time.
  EXPECT_EQ(sequence.next(at(2024, 3, 1, 0, 0, 0, 5), serial, "@x"),
            "20240301000000" + serial + "@x");
  EXPECT_EQ(sequence.next(at(2023, 1, 1, 0, 0, 0, 0), serial, "@x"),
            "20230101000000" + serial + "@x");

  // Keys of Message-ID lines as Outgoing holds them.
  EXPECT_EQ(messageIdKey("Message-ID: <20250303090507-7@x>\r\nDate: ..."), "20250303090507");
  // The "-7" after the fourteen digits is a negative serial and is dropped; the "-12" of the key
  // comes from the ".12" suffix.
  EXPECT_EQ(messageIdKey("Message-ID: <20250303090507-7.12@x>\r\n"), "20250303090507-12");
  EXPECT_EQ(messageIdKey("Message-ID: <20250303090507-7.@x>"), "20250303090507");
  // Only thirteen digits stand before the "x", so there is no whole stamp and no key.
  EXPECT_EQ(messageIdKey("Message-ID: <2025030309050x@x>"), "");
  EXPECT_EQ(messageIdKey("Date: Mon"), "");
}

// RFC 5322: msg-id = "<" dot-atom-text "@" dot-atom-text ">", and date-time =
// day-of-week "," day month year time zone.
TEST(OutgoingHeaders, BlockIsValidRfc5322MessageIdAndDateLines) {
  using testing::isDateLine;
  using testing::isMessageIdLine;
  // The checks themselves.
  EXPECT_TRUE(isMessageIdLine("Message-ID: <1.2@a.b>"));
  // Each entry breaks one rule: no at sign, a space, two at signs, an empty part between dots,
  // nothing before the at sign, no angle brackets.
  for (const char* bad : {"Message-ID: <12a.b>", "Message-ID: <1 2@a.b>", "Message-ID: <1@a@b>",
                          "Message-ID: <1@a..b>", "Message-ID: <@a.b>", "Message-ID: 1@a.b"})
    EXPECT_FALSE(isMessageIdLine(bad)) << bad;
  EXPECT_TRUE(isDateLine("Date: Mon, 3 Mar 2025 09:05:07 +0100"));
  // Second 60 is let through, as RFC 5322 allows for a leap second.
  EXPECT_TRUE(isDateLine("Date: Sun, 30 Nov 2025 23:59:60 -1200"));
  for (const char* bad :
       {"Date: Mon, 3 Mar 2025 09:05:07 +01000", "Date: Mon, 3 Mar 2025 9:05:07 +0100",
        "Date: Mon, 3 März 2025 09:05:07 +0100", "Date: Mon, 3 Mar 2025 24:05:07 +0100",
        "Date: Mon 3 Mar 2025 09:05:07 +0100", "Date: Mon, 3 Mar 2025 09:05:07 +0100 ",
        "Date: Mon, 3 Mar 2025 09:05:07 +0160", "Date: Mon, 0 Mar 2025 09:05:07 +0100"})
    EXPECT_FALSE(isDateLine(bad)) << bad;

  std::vector<LocalDateTime> moments;
  const char* ids[] = {"1042", "", "-7", "2147483647", "-2147483648", "x"};
  // Twelve moments from 2000 to 2011 with offsets from -450 to 540 minutes ("-0730" to "+0900").
  // The weekday is just m % 7 and need not fit the date, so isDateLine can judge the form alone.
  for (int m = 1; m <= 12; ++m)
    moments.push_back(at(1999 + m, m, m * 2, m * 2 - 1, m * 4, m, m % 7, (m - 6) * 90));
  for (std::size_t i = 0; i < moments.size(); ++i) {
    FixedClock clock({moments[i]});
    MessageIdSequence sequence;
    const std::string block =
        makeOutgoingHeaders(ann("ann.demo@mail.merrow.example", ids[i % 6]), clock, sequence);
    const auto cut = block.find("\r\n");
    ASSERT_NE(cut, std::string::npos);
    ASSERT_EQ(block.size() >= 2 ? block.substr(block.size() - 2) : "", "\r\n");
    const std::string idLine = block.substr(0, cut);
    // The 4 takes off both CR LF pairs, the one after the Message-ID line and the one that ends
    // the block.
    const std::string dateLine = block.substr(cut + 2, block.size() - cut - 4);
    EXPECT_TRUE(isMessageIdLine(idLine)) << idLine;
    EXPECT_TRUE(isDateLine(dateLine)) << dateLine;
    // The zone buffer is half NUL; copying all ten characters instead of the text would put NULs
    // into the header.
    EXPECT_EQ(block.find('\0'), std::string::npos);
  }
}

}  // namespace
}  // namespace merpsion
