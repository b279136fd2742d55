// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/reply_file.h"

#include <gtest/gtest.h>

namespace merpsion {
namespace {

struct Case {
  std::string file;
  std::string to, subject, message;
  bool mail;
};

TEST(ReplyFile, FieldsFromTheLines) {
  const std::vector<Case> cases = {
      {"To: bob@x\r\nSubject: Hi\r\n\r\nline 1\r\nline 2\r\n", "To: bob@x\r\n", "Subject: Hi\r\n",
       "line 1\r\nline 2\r\n\r\n", true},
      // Exactly three lines: the body is one CR LF.
      {"To: bob@x\r\nSubject: Hi\r\nignored\r\n", "To: bob@x\r\n", "Subject: Hi\r\n", "\r\n", true},
      {"To: bob@x\r\nSubject: Hi\r\nignored", "To: bob@x\r\n", "Subject: Hi\r\n", "\r\n", true},
      // "a", "", "b".
      {"To: b\r\nS\r\n\r\na\r\n\r\nb\r\n", "To: b\r\n", "S\r\n", "a\r\n\r\nb\r\n\r\n", true},
      // LF alone ends a line too; a last line without an end still counts.
      {"To: b\nS\n\na\n\nb", "To: b\r\n", "S\r\n", "a\r\n\r\nb\r\n\r\n", true},
      // A CR not before an LF stays in the line; a file cut between the
      // CR and the LF of its last line leaves no lone CR.
      {"To: b\r\nS\r\r\n\r\na\rb\r\nc\r", "To: b\r\n", "S\r\r\n", "a\rb\r\nc\r\n\r\n", true},
      {"To: b\r\nS\r\nx\r", "To: b\r\n", "S\r\n", "\r\n", true},
      {"To: b\r\nS\r\n\r", "To: b\r\n", "S\r\n", "\r\n", true},  // an empty third line
      // The rewrite, on the exact lines only.
      {"Newsgroups: merrow.announce\r\nS\r\n\r\n", "Newsgroups: merrow.local\r\n", "S\r\n", "\r\n",
       false},
      {"Newsgroups: merrow.answers\nS\n\n", "Newsgroups: merrow.local\r\n", "S\r\n", "\r\n", false},
      {"Newsgroups: merrow.announce \r\nS\r\n\r\n", "Newsgroups: merrow.announce \r\n", "S\r\n",
       "\r\n", false},
      {"newsgroups: merrow.announce\r\nS\r\n\r\n", "newsgroups: merrow.announce\r\n", "S\r\n",
       "\r\n", false},
      {"Newsgroups: merrow.chat\r\nS\r\n\r\n", "Newsgroups: merrow.chat\r\n", "S\r\n", "\r\n",
       false},
      // The mail test: "To:" exactly, at the very start.
      {"TO: bob@x\r\nS\r\n\r\n", "TO: bob@x\r\n", "S\r\n", "\r\n", false},
      {" To: bob@x\r\nS\r\n\r\n", " To: bob@x\r\n", "S\r\n", "\r\n", false},
      {"To:\r\nS\r\n\r\n", "To:\r\n", "S\r\n", "\r\n", true},
      // Bytes are kept as they are (cp1252, NUL included).
      {std::string("To: caf\xe9\r\nS\0x\r\n\r\n\x80\xff", 19), "To: caf\xe9\r\n",
       std::string("S\0x\r\n", 5), "\x80\xff\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    const auto r = parseReplyFile(c.file);
    ASSERT_TRUE(r) << c.file;
    EXPECT_EQ(r->to, c.to) << c.file;
    EXPECT_EQ(r->subject, c.subject) << c.file;
    EXPECT_EQ(r->message, c.message) << c.file;
    EXPECT_EQ(r->mail, c.mail) << c.file;
  }
}

TEST(ReplyFile, FewerThanThreeLinesIsNoReply) {
  for (const std::string file :
       {"", "To: b", "To: b\r\n", "To: b\r\nS", "To: b\r\nS\r\n", "To: b\nS\n", "To: b\r\nS\r"})
    EXPECT_FALSE(parseReplyFile(file)) << '"' << file << '"';
}

}  // namespace
}  // namespace merpsion
