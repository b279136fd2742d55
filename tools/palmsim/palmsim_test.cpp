// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmsim/palmsim.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace merpsion::palmsim {
namespace {

// The length is stored in three bytes, high byte first. A 20-byte text gets the bytes 0, 0, 20 and
// makes a 27-byte line: 5 before the text and 2 after it.
std::string counted(const std::string& text) {
  std::string line = "@";
  line += static_cast<char>((text.size() >> 16) & 0xff);
  line += static_cast<char>((text.size() >> 8) & 0xff);
  line += static_cast<char>(text.size() & 0xff);
  return line + " " + text + "\r\n";
}

// The fixed start is 12 characters long, so the mark lands at offset 12, the thirteenth column.
// The ID of record 5 reads <id5@x>.
std::string record(int n, char mark) {
  return "0000000 005 " + std::string(1, mark) + "Sender " + std::to_string(n) + "$%&<id" +
         std::to_string(n) + "@x>%&$001";
}

TEST(Palmsim, MarksOnlyColumnThirteenOfTheChosenRecords) {
  std::string messages;
  for (int n = 1; n <= 6; ++n) messages += counted(record(n, n == 3 ? ' ' : '*'));
  // The seventh record is all blanks: its count is odd and it has no ID, so it must come through
  // unchanged.
  messages += counted(std::string(20, ' '));
  std::string groups = "0000000 002 *  4 Mail\r\n0000168 001 *  2 merrow.test\r\n";
  const std::string before = messages, groupsBefore = groups;

  MarkChoice choice;
  choice.every = 2;
  // Record 5 has an odd count, so only its ID can choose it.
  choice.messageIds = {"<id5@x>"};
  choice.groupsAllRead = {2};
  const MarkResult r = markReadText(messages, groups, choice);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.messagesMarked, 4);  // 2, 4, 6 by count and 5 by its ID; 3 was read already
  EXPECT_EQ(r.groupsMarked, 1);
  ASSERT_EQ(messages.size(), before.size());
  std::string expected;
  // Record 1 alone keeps its star, since record 3 began as read.
  for (int n = 1; n <= 6; ++n) expected += counted(record(n, n == 1 ? '*' : ' '));
  expected += counted(std::string(20, ' '));
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(groups, "0000000 002 *  4 Mail\r\n0000168 001 D  2 merrow.test\r\n");
  EXPECT_EQ(groups.size(), groupsBefore.size());
}

TEST(Palmsim, ACutListIsReportedAndNothingIsWritten) {
  testing::TempDir dir;
  const std::string messages = counted(record(1, '*'));
  // Dropping three bytes removes the CR LF and the last text byte, so the stated length runs past
  // the end. The upper-case name also makes markRead find the file in another letter case.
  testing::writeBytes(dir.file("SUBJECTS.LST"), messages.substr(0, messages.size() - 3));
  testing::writeBytes(dir.file("grouplst.lst"), "0000000 001 *  1 Mail\r\n");
  MarkChoice choice;
  choice.all = true;
  const MarkResult r = markRead(dir.path(), choice);
  EXPECT_NE(r.error.find("subjects.lst"), std::string::npos);
  EXPECT_EQ(testing::readBytes(dir.file("SUBJECTS.LST")), messages.substr(0, messages.size() - 3));
}

TEST(Palmsim, RepliesAreTheSameForTheSameSeed) {
  testing::TempDir a, b;
  // Number 1 is taken here, so the names in the two directories are one apart.
  testing::writeBytes(a.file("rep0001.rep"), "taken");
  ReplyChoice choice;
  choice.count = 2;
  choice.seed = 7;
  std::string error;
  EXPECT_EQ(writeReplies(a.path(), choice, error),
            (std::vector<std::string>{"rep0002.rep", "rep0003.rep"}));
  EXPECT_EQ(writeReplies(b.path(), choice, error),
            (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  // The first reply has index 0 in both directories, so the bytes agree although the file names
  // differ.
  EXPECT_EQ(testing::readBytes(a.file("rep0002.rep")), testing::readBytes(b.file("rep0001.rep")));
  const std::string text = testing::readBytes(b.file("rep0001.rep"));
  EXPECT_TRUE(text.rfind("To: ", 0) == 0 || text.rfind("Newsgroups: ", 0) == 0) << text;
  EXPECT_NE(text.find("\r\nSubject: Re: "), std::string::npos);
  choice.to = "x@y";
  EXPECT_EQ(replyText(choice, 0, {}).rfind("To: x@y\r\n", 0), 0u);
}

}  // namespace
}  // namespace merpsion::palmsim
