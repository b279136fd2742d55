// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli get-messages on a small fixture store, checked byte for byte.
#include <gtest/gtest.h>

#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::builtProgram;
using testing::readBytes;
using testing::runProcess;

const std::string cli = builtProgram("merpsion-cli");

// Builds a counted line: "@", the length of the text in three bytes with the highest first, a
// blank, the text and a line end. That is seven bytes more than the text, so a subject record of
// 77 takes 84. The bytes are pushed one by one because the length usually contains zeros, which
// would end a plain C string. The text must be shorter than 2^24 bytes.
std::string cl(const std::string& text) {
  std::string out = "@";
  out.push_back(static_cast<char>(text.size() >> 16));
  out.push_back(static_cast<char>((text.size() >> 8) & 0xff));
  out.push_back(static_cast<char>(text.size() & 0xff));
  return out + " " + text + "\r\n";
}

// A seven-digit offset field.
std::string seven(std::size_t n) {
  // Pads with zeros, so 84 gives "0000084". A number of eight digits or more would make the
  // unsigned subtraction wrap round, and the string constructor would throw.
  std::string s = std::to_string(n);
  return std::string(7 - s.size(), '0') + s;
}

using testing::storedMessage;

using Workspace = testing::StoreWorkspace;

// A small store in which nearly every record has its own reason to be there. The expected bytes in
// the test are worked out from these values by hand, so a change here has to be carried through
// the offsets, line counts and totals there.
storemaker::StoreContents fixture() {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann", "ann@example.com", "7", "keep=false",
                                            {"merrow.announce", "merrow.chat"});
  // Fills the pieces of a body that are not used. It adds no line, whereas an empty piece does:
  // <m3@x> has one after "ok" and ends in an empty line.
  const std::optional<std::string> dash = "-";
  contents.tables.push_back(
      {"Mail",
       {storedMessage(0, "", "Lunch   ", "<m1@x>", "Wed, 21 Oct 1998 14:05:33 +0100",
                      "bob@example.com", "Bob Jones",
                      {"Hi\r\nSee you", dash, dash, dash, dash, dash}),
        storedMessage(-1, "", "Old", "<m2@x>", "21 Oct 1998 10:00:00", "c@x", "C",
                      {"read", dash, dash, dash, dash, dash}),
        storedMessage(0, "", "RE:Lunch", "<m3@x>", "Thu, 1 Oct 1998 23:30:00 -0130",
                      "b2@example.com", "bob jones", {"ok", "", dash, dash, dash, dash})}});
  // "Re: Welcome" and "welcome" must meet under one subject, with the read message between them
  // left out. The last record takes its text from the long file and has a date that cannot be
  // parsed.
  contents.tables.push_back(
      {"merrow:announce",
       {storedMessage(0, "merrow.announce", "Re: Welcome", "<a1@x>", "21 Oct 1998 00:10:00 +0100",
                      "ed@x", "Editor", {"Thirteen char", dash, dash, dash, dash, dash}),
        storedMessage(-1, "merrow.announce", "Read one", "<a2@x>", "x", "ed@x", "Editor",
                      {"r", dash, dash, dash, dash, dash}),
        storedMessage(0, "merrow.announce", "welcome", "<a3@x>", "  not a date  ", "ed@x", "Ed  ",
                      {"This message was too long for the database, see file", "\\LONG\\1.TXT",
                       dash, dash, dash, dash})}});
  // The two subjects differ only in the case of an accented letter. The first body needs wrapping,
  // and the second message has no text at all. The dates try a year of two digits, a zone given by
  // name and a date without a zone.
  contents.tables.push_back(
      {"merrow:chat",
       {storedMessage(0, "merrow.chat", "Caf\xe9", "<c1@x>", "Mon, 2 Nov 98 08:00 EST", "z@x", "Zo",
                      {std::string(200, 'x') + "\r\n", dash, dash, dash, dash, dash}),
        storedMessage(0, "merrow.chat", "CAF\xc9", "<c2@x>", "2 Nov 1998 09:00:00 (no zone)", "y@x",
                      "Yo", {dash, dash, dash, dash, dash, dash})}});
  // Mixes the two kinds of line end. The final line feed adds no empty line to the message, unlike
  // the line end that closes the body of <c1@x>.
  contents.longFiles = {{"\\LONG\\1.TXT", "line one\r\nline two\n"}};
  return contents;
}

TEST(ExportGolden, WholeSetByteForByte) {
  Workspace ws(fixture());
  const auto r = runProcess(cli, {"get-messages", "--all-groups"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "\n   Tidying up...\n   Done\n\n   Reading Database...\n\n   Sorting messages...\n\n"
            "   Creating index files...\n\n   Processing complete\n\n"
            "   Copy ALL files from TOPSION\n   directory to the MERPSION\n"
            "   directory on your Psion\n\n   Total size of files is 1.7K\n"
            "   6 messages in 3 groups\n");
  EXPECT_EQ(testing::fileNames(ws.program + "/topsion"),
            (std::vector<std::string>{"grouplst.lst", "groups.lst", "msg00001.msg", "msg00002.msg",
                                      "msg00003.msg", "newsgrp.lst", "subjects.lst"}));

  // Mail: one sender (names differ in case only), two messages.
  const std::string mail1 = cl("<m1@x>") + cl("bob@example.com") + cl("Newsgroups: Mail") +
                            cl("Subject: Lunch   ") + cl("Date: 21 Oct 1998     Time: 13:05:33") +
                            cl("") + cl("Hi") + cl("See you") + "\r\n";
  // 23:30 at an offset of -0130 is 01:00 on the next day, so the date changes with the time. The
  // subject has lost its "RE:".
  const std::string mail2 = cl("<m3@x>") + cl("b2@example.com") + cl("Newsgroups: Mail") +
                            cl("Subject: Lunch") + cl("Date: 02 Oct 1998     Time: 01:00:00") +
                            cl("") + cl("ok") + cl("") + "\r\n";
  EXPECT_EQ(readBytes(ws.out("msg00001.msg")), mail1 + mail2);

  // Here the day goes back: 00:10 at +0100 is 23:10 on 20 October.
  const std::string ann1 = cl("<a1@x>") + cl("ed@x") + cl("Newsgroups: merrow.announce") +
                           cl("Subject: Welcome") + cl("Date: 20 Oct 1998     Time: 23:10:00") +
                           cl("") + cl("Thirteen char") + "\r\n";
  // A date that cannot be read is passed on as text, without the blanks around it and without a
  // time.
  const std::string ann2 = cl("<a3@x>") + cl("ed@x") + cl("Newsgroups: merrow.announce") +
                           cl("Subject: welcome") + cl("Date: not a date") + cl("") +
                           cl("line one") + cl("line two") + "\r\n";
  EXPECT_EQ(readBytes(ws.out("msg00002.msg")), ann1 + ann2);

  // 200 characters are wrapped at 80 into pieces of 80, 80 and 40, and the line end after them
  // gives the empty line. 08:00 EST is five hours behind, which makes 13:00.
  const std::string chat1 = cl("<c1@x>") + cl("z@x") + cl("Newsgroups: merrow.chat") +
                            cl("Subject: Caf\xe9") + cl("Date: 02 Nov 1998     Time: 13:00:00") +
                            cl("") + cl(std::string(80, 'x')) + cl(std::string(80, 'x')) +
                            cl(std::string(40, 'x')) + cl("") + "\r\n";
  const std::string chat2 = cl("<c2@x>") + cl("y@x") + cl("Newsgroups: merrow.chat") +
                            cl("Subject: CAF\xc9") + cl("Date: 02 Nov 1998     Time: 09:00:00") +
                            cl("") + "\r\n";
  EXPECT_EQ(readBytes(ws.out("msg00003.msg")), chat1 + chat2);

  // The key keeps the spelling of the first message, "Bob Jones", although the second has "bob
  // jones".
  const std::string key = [] {
    std::string k = "Bob Jones";
    k.resize(60, ' ');
    return k;
  }();
  const auto pad = [](std::string k) {
    k.resize(60, ' ');
    return k;
  };
  // Message records: mail summaries trimmed, news ones not.
  const std::string m1 = cl("0000000 008 *Lunch$%&<m1@x>%&$001");
  // The offset is the size of the message before it in the same file. The count of 8 is six lines
  // of heading, "ok" and the empty line.
  const std::string m2 = cl(seven(mail1.size()) + " 008 *Lunch$%&<m3@x>%&$001");
  const std::string a1 = cl("0000000 007 *Editor$%&<a1@x>%&$002");
  const std::string a2 = cl(seven(ann1.size()) + " 008 *Ed  $%&<a3@x>%&$002");
  const std::string c1 = cl("0000000 010 *Zo$%&<c1@x>%&$003");
  const std::string c2 = cl(seven(chat1.size()) + " 006 *Yo$%&<c2@x>%&$003");
  EXPECT_EQ(readBytes(ws.out("subjects.lst")), m1 + m2 + a1 + a2 + c1 + c2);

  // subjects.lst is shared by all groups, so each group's first record comes after the records of
  // the groups before it, and the sizes have to be added up.
  const std::size_t mailRecords = m1.size() + m2.size();
  const std::size_t annRecords = a1.size() + a2.size();
  EXPECT_EQ(readBytes(ws.out("groups.lst")),
            cl("0000000 002 *  2 " + key) + cl(seven(mailRecords) + " 002 *  2 " + pad("Welcome")) +
                cl(seven(mailRecords + annRecords) + " 002 *  2 " + pad("Caf\xe9")));
  // One subject record of 84 bytes for each group puts them at 0, 84 and 168.
  EXPECT_EQ(readBytes(ws.out("grouplst.lst")),
            "0000000 001 *  2 Mail\r\n0000084 001 *  2 merrow.announce\r\n"
            "0000168 001 *  2 merrow.chat\r\n");
  // The 2 counts the newsgroups alone, without Mail.
  EXPECT_EQ(readBytes(ws.out("newsgrp.lst")),
            "2\r\n\r\nMail\r\nmerrow.announce\r\nmerrow.chat\r\n");
  // Nothing is left over beside the outgoing directory but the lock, the log
  // and the selection kept for the next sync.
  EXPECT_EQ(testing::fileNames(ws.program),
            (std::vector<std::string>{"files", "frompsi", "merpsion.ini", "merpsion.lock",
                                      "merpsion.log", "merpsion.sel", "topsion"}));
}

}  // namespace
}  // namespace merpsion
