// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/message_index.h"

#include <gtest/gtest.h>

#include "palmtop/fields.h"
#include "palmtop/subject_index.h"
#include "palmtop/test_lists.h"

namespace merpsion::palmtop {
namespace {

using testlists::countedLine;
using testlists::messageRecord;

// Builds message index bytes with the test_lists helpers, runs them through readMessageIndex and
// checks the messages listed, the count of skipped records and the truncated flag. A record that
// is complete but has no usable ID or group is skipped and reading goes on, while a record whose
// text is cut short ends the reading and sets truncated. Later tests check idFitsField against
// what the reader gives back, so writer and reader must agree on which IDs survive. The last tests
// cover the helpers under them: padded numbers and the blanking of control bytes, which keeps a
// text's length.
TEST(MessageIndex, ReadsIdGroupAndMarkOfEveryRecord) {
  const std::string bytes = messageRecord('*', "Ann", "<a@x>", 1) +
                            messageRecord(' ', "Bob", "<o'brien@x>", 12) +
                            countedLine("0000000 012 x  $%&<c@x>%&$ 7") +  // leading space
                            messageRecord('*', "Ends %&$ here", "<d@x>", 3);
  const auto index = readMessageIndex(bytes);
  EXPECT_FALSE(index.truncated);
  ASSERT_EQ(index.messages.size(), 4u);
  EXPECT_EQ(index.messages[0].messageId, "<a@x>");
  EXPECT_EQ(index.messages[0].groupNumber, 1);
  EXPECT_TRUE(index.messages[0].unreadMark);
  EXPECT_EQ(index.messages[1].messageId, "<o'brien@x>");
  EXPECT_EQ(index.messages[1].groupNumber, 12);
  EXPECT_FALSE(index.messages[1].unreadMark);
  EXPECT_EQ(index.messages[2].messageId, "<c@x>");
  // The number is read past its leading space, although messageRecord writes three digits padded
  // with zeros.
  EXPECT_EQ(index.messages[2].groupNumber, 7);
  // The mark column of this record holds 'x', which counts as no mark, just as a space does.
  EXPECT_FALSE(index.messages[2].unreadMark);
  // A "%&$" in the summary comes before the ID and does not end it.
  EXPECT_EQ(index.messages[3].messageId, "<d@x>");
}

// The lengths put a byte of 0x80 or more in the low place (128, 200) and in the middle place
// (32768 is 00 80 00), and 70000 (01 11 70) needs the top byte. Read as signed, such a byte would
// give a wrong or negative length.
TEST(MessageIndex, LengthBytesAreUnsignedAndLongRecordsReadInFull) {
  for (const std::size_t length : {std::size_t{0x80}, std::size_t{200}, std::size_t{300},
                                   std::size_t{32768}, std::size_t{40000}, std::size_t{70000}}) {
    const std::string tail = "$%&<long@x>%&$002";
    // The part before the fill is 13 bytes long with the mark as its last, and the tail has 17, so
    // the text is exactly `length` bytes: for 128 the fill is 98.
    const std::string record =
        countedLine("0000000 012 *" + std::string(length - 13 - tail.size(), 'S') + tail);
    // The frame adds seven bytes: "@", three for the length, a space, CR and LF.
    ASSERT_EQ(record.size(), length + 7);
    // The short record behind the long one is found only if the reader steps over exactly the
    // length it read.
    const auto index = readMessageIndex(record + messageRecord(' ', "n", "<next@x>", 1));
    SCOPED_TRACE(length);
    EXPECT_FALSE(index.truncated);
    ASSERT_EQ(index.messages.size(), 2u);
    EXPECT_EQ(index.messages[0].messageId, "<long@x>");
    EXPECT_TRUE(index.messages[0].unreadMark);
    EXPECT_EQ(index.messages[1].messageId, "<next@x>");
  }
  // 300 bytes are the length bytes 0, 1 and 44.
  EXPECT_EQ(countedLine(std::string(300, ' ')).substr(1, 3), std::string("\x00\x01\x2c", 3));
}

// Each bad record is well framed, so the reader can step over it and still reach the good one at
// the end. An empty text and one of spaces count as skipped too, which makes six with the four
// broken ID fields.
TEST(MessageIndex, SkipsRecordsWithoutAUsableIdOrGroup) {
  const std::string bytes = countedLine("") + countedLine(std::string(40, ' ')) +
                            countedLine("0000000 012 * Ann <a@x>%&$001") +  // no "$%&"
                            countedLine("0000000 012 * Ann$%&<a@x>001") +   // no "%&$"
                            countedLine("0000000 012 * Ann$%&<a@x>%&$") +   // no number
                            countedLine("0000000 012 * Ann$%&<a@x>%&$x01") +
                            messageRecord('*', "ok", "<ok@x>", 5);
  const auto index = readMessageIndex(bytes);
  EXPECT_EQ(index.skipped, 6);
  ASSERT_EQ(index.messages.size(), 1u);
  EXPECT_EQ(index.messages[0].messageId, "<ok@x>");
}

// Cuts the same bytes at every offset, so each part of the frame and of the text is once the last
// thing the reader sees. The blank second record checks that a skipped record disturbs neither the
// count nor the flag.
TEST(MessageIndex, ACutAtAnyByteKeepsExactlyTheWholeRecordsBeforeIt) {
  std::vector<std::string> records = {messageRecord('*', "Ann", "<a@x>", 1), countedLine("      "),
                                      messageRecord(' ', std::string(300, 'L'), "<b@x>", 2),
                                      messageRecord('*', "Cy", "<c'@x>", 3)};
  std::string bytes;
  std::vector<std::size_t> textEnds;  // where each record's text ends
  for (const auto& r : records) {
    bytes += r;
    // The two bytes taken off are the CR LF: a record counts as whole once its text is there, even
    // when its line end is missing.
    textEnds.push_back(bytes.size() - 2);
  }
  const auto whole = readMessageIndex(bytes);
  ASSERT_EQ(whole.messages.size(), 3u);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const auto index = readMessageIndex(std::string_view(bytes).substr(0, cut));
    std::size_t expected = 0;  // listed records whose text lies before the cut
    // Record 1 is the one of six spaces, which is never listed, so it adds nothing to the expected
    // count.
    for (std::size_t r = 0; r < records.size(); ++r)
      if (textEnds[r] <= cut && r != 1) ++expected;
    ASSERT_EQ(index.messages.size(), expected) << "cut at " << cut;
    for (std::size_t i = 0; i < expected; ++i)
      EXPECT_EQ(index.messages[i].messageId, whole.messages[i].messageId);
    bool onBoundary = cut == bytes.size();
    // A cut right after the text, between CR and LF, or after the LF is not a truncation. A cut
    // inside the "@", the length bytes, the space or the text is one, and empty input is not.
    for (std::size_t r = 0; r < records.size(); ++r)
      onBoundary =
          onBoundary || cut == textEnds[r] || cut == textEnds[r] + 1 || cut == textEnds[r] + 2;
    EXPECT_EQ(index.truncated, !(onBoundary || cut == 0)) << "cut at " << cut;
  }
}

// Only the top length byte is changed, so the record claims far more than the input holds. The
// reader does not look for the next "@": the intact third record stays unread, and the one before
// the bad length is kept.
TEST(MessageIndex, ALengthPastTheEndEndsTheReading) {
  std::string bad = messageRecord('*', "x", "<b@x>", 1);
  bad[1] = '\x7f';  // about 8 MB
  const auto index = readMessageIndex(messageRecord('*', "a", "<a@x>", 1) + bad +
                                      messageRecord('*', "c", "<c@x>", 1));
  EXPECT_TRUE(index.truncated);
  ASSERT_EQ(index.messages.size(), 1u);
  EXPECT_EQ(index.messages[0].messageId, "<a@x>");
}

TEST(MessageIndex, FieldsWithLineBreaksOrTheIdMarksKeepTheRecordWhole) {
  // A summary with a line break and the ID field's opening mark, an ID with a
  // line break: the record keeps its columns and the summary cannot take the
  // ID field's place.
  const std::string text = messageRecordText(168, 12, '*', "Save $%&\r\n now", "<a\rb@x>", 7);
  // The "&" of the opening mark, the CR and the LF each become one space, which with the space
  // before "now" makes four. The broken mark can no longer be taken for the start of the ID field.
  EXPECT_EQ(text, "0000168 012 *Save $%    now$%&<a b@x>%&$007");
  const auto index =
      readMessageIndex(encodeCountedLine(text) + messageRecord(' ', "n", "<n@x>", 8));
  ASSERT_EQ(index.messages.size(), 2u);
  EXPECT_EQ(index.messages[0].messageId, "<a b@x>");
  EXPECT_EQ(index.messages[0].groupNumber, 7);
  EXPECT_EQ(index.messages[1].messageId, "<n@x>");

  // A subject record's key: 60 characters, no control byte.
  const std::string subject = subjectRecordText(0, 2, ' ', "Lunch\r\non\tFriday");
  // 17 characters stand before the key: 7 for the start, a space, 3 for the count, a space, the
  // mark, 3 for the count again and a space. The padded key adds 60.
  ASSERT_EQ(subject.size(), 77u);
  EXPECT_EQ(subject.substr(17, 20), "Lunch  on Friday    ");
}

TEST(MessageIndex, IdFitsFieldWhenTheRecordGivesItBackUnchanged) {
  // The ID "$%&" shows that the closing mark must be looked for after the opening one: the end of
  // the opening mark and the ID's "$" together spell "%&$". IDs ending in "%" or "%&" fit because
  // the first full "%&$" is still the real one. The ID with a NUL is given its length of 7, as the
  // literal would otherwise end there.
  const struct {
    std::string id;
    bool fits;
  } cases[] = {
      {"<a@x>", true},       {"", true},
      {"<o'brien@x>", true}, {"<a$%&b@x>", true},  // the field starts at the first "$%&"
      {"$%&", true},         {"<a%&b$@x>", true},
      {"<a%&@x>%", true},    {"<a@x>%&", true},
      {"<a%&$b@x>", false},  // would end the field early
      {"%&$", false},        {"<a\r\nb@x>", false},
      {"<a\tb@x>", false},   {std::string("<a\0b@x>", 7), false},
      {"<a\x7f@x>", false},  {"<caf\xe9\x80@x>", true},  // cp1252 letters are text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idFitsField(c.id), c.fits) << c.id;
    // The round trip ties the check to the reader: `fits` must be true exactly when the one record
    // comes back with the same ID.
    const auto index = readMessageIndex(messageRecord('*', "summary", c.id, 3));
    // An ID that does not fit is skipped, cut or read with spaces.
    EXPECT_EQ(index.messages.size() == 1 && index.messages[0].messageId == c.id, c.fits) << c.id;
  }
  // The limit is inclusive: an ID that fills all the room a counted line leaves beside the fixed
  // parts fits, and one byte more does not.
  const std::size_t longest = kMaxCountedLine - kMessageRecordFixed;
  EXPECT_TRUE(idFitsField(std::string(longest, 'i')));
  EXPECT_FALSE(idFitsField(std::string(longest + 1, 'i')));
}

TEST(Fields, NumbersArePaddedAndNeverCutAndControlBytesBecomeSpaces) {
  struct Digits {
    std::uint64_t value;
    int width;
    const char* text;
  };
  // The width is a minimum: 12345678 in 7 places keeps its eight digits, and the largest 64-bit
  // value keeps all twenty in 3.
  for (const Digits& c :
       {Digits{0, 7, "0000000"}, Digits{42, 7, "0000042"}, Digits{9'999'999, 7, "9999999"},
        Digits{12'345'678, 7, "12345678"}, Digits{999, 3, "999"}, Digits{1000, 3, "1000"},
        Digits{18'446'744'073'709'551'615u, 3, "18446744073709551615"}}) {
    EXPECT_EQ(digitsField(c.value, c.width), c.text) << c.value;
    // The "x" shows that appending leaves what the string already holds.
    std::string appended = "x";
    appendDigitsField(appended, c.value, c.width);
    EXPECT_EQ(appended, std::string("x") + c.text) << c.value;
  }
  // Counts are padded with spaces, not zeros, and grow past three places rather than lose a digit.
  EXPECT_EQ(countField(0), "  0");
  EXPECT_EQ(countField(7), "  7");
  EXPECT_EQ(countField(999), "999");
  EXPECT_EQ(countField(1234), "1234");
  struct Text {
    std::string in, out;
  };
  // The longer texts place a control byte last in a block of eight, first after one block, and
  // first after two. Bytes from 0x80 up must pass unchanged.
  for (const Text& c :
       {Text{"", ""}, Text{"plain", "plain"}, Text{"\r\nab\t", "  ab "},
        Text{std::string("a\0b\x7f", 4), "a b "}, Text{"\x1f\x20\x80\xff", " \x20\x80\xff"},
        Text{"\x80\x9f\xa0\xff~!0123456789", "\x80\x9f\xa0\xff~!0123456789"},
        Text{"0123456\x7f", "0123456 "}, Text{"01234567\n", "01234567 "},
        Text{"0123456789abcdef\x01xyz", "0123456789abcdef xyz"}}) {
    std::string out = "ab";
    appendFieldText(out, c.in);
    EXPECT_EQ(out, "ab" + c.out);
    EXPECT_EQ(fieldText(c.in), c.out);
  }
}

// Lengths up to 25 cover no full word up to three words and one byte over. The bytes sit on the
// edges of the control range: 0x1f is in and the space is out, 0x7f is in and 0x80 is out.
TEST(Fields, ControlBytesAreFoundAtEveryPlaceOfTheWordsAndTheLastOverlappingOne) {
  // Each length past and below a word's eight, each byte at each place: the
  // blanking in place and the ID check say what a byte-by-byte look says.
  for (std::size_t n = 0; n <= 25; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const char b : {'\0', '\t', '\x1f', '\x7f', ' ', '\x80', '\xff'}) {
        std::string text(n, 'i');
        text[at] = b;
        std::string blanked = text;
        blankControlBytes(blanked.data(), blanked.size());
        std::string expected = text;
        if (isControlByte(b)) expected[at] = ' ';
        EXPECT_EQ(blanked, expected) << n << " " << at << " " << int(b);
        // The filler 'i' cannot form a closing mark and the text is short, so only a control byte
        // can make the ID unfit.
        EXPECT_EQ(idFitsField(text), !isControlByte(b)) << n << " " << at << " " << int(b);
      }
    }
  }
}

}  // namespace
}  // namespace merpsion::palmtop
