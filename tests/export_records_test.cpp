// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli get-messages on records that could mislead it: a news record
// whose group is Mail, a store without unread messages, long-message files
// that lie outside the store or are no files at all, and Message-IDs that
// hold the ID field's brackets.
#include <gtest/gtest.h>

#include <optional>

#include <filesystem>

#include "palmtop/counted_line.h"
#include "palmtop/message_index.h"
#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::readBytes;
using testing::runProcess;

const std::string cli = testing::builtProgram("merpsion-cli");
constexpr const char* kUnreadable = "[The text of this message could not be read]";

MessageRecord news(const std::string& group, const std::string& id, std::int64_t read = 0,
                   std::string body = "text") {
  return testing::storedMessage(read, group, "Subject of " + id, id, "21 Oct 1998 10:00:00", "a@x",
                                "Ann " + id, testing::onePiece(std::move(body)));
}

MessageRecord longMessage(const std::string& id, const std::string& mes2) {
  MessageRecord m = news("g.one", id);
  m.mes[0] = "This message was too long for the database";
  m.mes[1] = mes2;
  return m;
}

storemaker::StoreContents oneGroup(std::vector<MessageRecord> messages) {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann", "a@x", "1", "", {});
  contents.iniInfo[1][3] = "g.one\r\n";
  contents.tables.push_back({"Mail", {}});
  contents.tables.push_back({"g:one", std::move(messages)});
  return contents;
}

// The texts of the counted lines of a file.
std::vector<std::string> countedLines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (auto line = palmtop::decodeCountedLine(bytes, pos)) {
      out.push_back(*line);
    } else {
      pos += 2;  // a message's separator
    }
  }
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// More text fields than a group holds in memory (4 MB; the texts past them
// are read from the store again as they are written), in a group that passes
// its 999 so that later records push earlier ones out: every message the
// lists take is its own record's, in subject then table order.
TEST(ExportRecords, AGroupPastItsLimitAndTheMemoryBudgetKeepsEachMessagesOwnText) {
  constexpr int kRecords = 1400, kSubjects = 37;
  std::vector<MessageRecord> records;
  for (int i = 0; i < kRecords; ++i) {
    const std::string id = "<m" + std::to_string(i) + ">";
    std::string body;
    for (int line = 0; line < 60; ++line)
      body += "line " + std::to_string(line) + " of " + id + std::string(50, '.') + "\r\n";
    MessageRecord m = news("g.one", id, 0, body);
    m.subject = "Topic " + std::to_string((i * 7) % kSubjects);
    records.push_back(m);
  }
  // The lists take the subjects in order of first appearance, each with its
  // records in table order, up to 999.
  std::vector<std::string> want;
  std::vector<int> order;
  for (int i = 0; i < kRecords; ++i)
    if (std::find(order.begin(), order.end(), (i * 7) % kSubjects) == order.end())
      order.push_back((i * 7) % kSubjects);
  for (const int subject : order)
    for (int i = 0; i < kRecords && want.size() < 999; ++i)
      if ((i * 7) % kSubjects == subject) want.push_back("<m" + std::to_string(i) + ">");

  testing::StoreWorkspace ws(oneGroup(records));
  const auto r = runProcess(cli, {"get-messages", "--no-mail"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("401 messages of g.one were not transferred"), std::string::npos) << r.out;
  const std::string file = readBytes(ws.out("msg00001.msg"));
  const auto index = countedLines(readBytes(ws.out("subjects.lst")));
  ASSERT_EQ(index.size(), want.size());
  for (std::size_t k = 0; k < index.size(); ++k) {
    const std::string& rec = index[k];
    const std::size_t from = rec.find("$%&") + 3;
    const std::string id = rec.substr(from, rec.find("%&$") - from);
    ASSERT_EQ(id, want[k]);
    std::size_t pos = std::stoul(rec.substr(0, 7));
    std::vector<std::string> lines;
    while (auto line = palmtop::decodeCountedLine(file, pos)) lines.push_back(*line);
    ASSERT_EQ(lines.size(), 67u) << id;  // six header lines, the body, its last line end
    EXPECT_EQ(lines[0], id);
    EXPECT_EQ(lines[6], "line 0 of " + id + std::string(50, '.'));
    EXPECT_EQ(lines[45], "line 39 of " + id + std::string(50, '.'));
  }
}

// A news record is listed under its own table's group whatever its Org_grp
// holds, keyed by its subject as news, so that reconcile looks for it in
// that table again.
TEST(ExportRecords, ANewsRecordIsListedUnderItsTablesGroupWhateverItsOrgGrp) {
  std::vector<MessageRecord> records;
  const std::optional<std::string> orgGrps[] = {std::nullopt,     "",     "Mail", "g.two",
                                                "g.unsubscribed", "g.one"};
  for (std::size_t i = 0; i < std::size(orgGrps); ++i) {
    MessageRecord m = news("", "<n" + std::to_string(i) + ">");
    m.orgGrp = orgGrps[i];
    records.push_back(m);
  }
  storemaker::StoreContents contents = oneGroup(records);
  contents.iniInfo[1][3] = "g.one\r\ng.two\r\n";
  contents.tables.push_back({"g:two", {news("g.two", "<t1>")}});
  testing::StoreWorkspace ws(contents);
  const auto r = runProcess(cli, {"get-messages", "--no-mail", "--all-groups"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readBytes(ws.out("grouplst.lst")),
            "0000000 006 *  6 g.one\r\n0000504 001 *  1 g.two\r\n");
  const auto subjects = countedLines(readBytes(ws.out("groups.lst")));
  ASSERT_EQ(subjects.size(), 7u);
  const auto messages = countedLines(readBytes(ws.out("subjects.lst")));
  ASSERT_EQ(messages.size(), 7u);
  for (std::size_t i = 0; i < std::size(orgGrps); ++i) {
    const std::string id = "<n" + std::to_string(i) + ">";
    EXPECT_EQ(subjects[i].substr(17), "Subject of " + id + std::string(60 - 11 - id.size(), ' '));
    EXPECT_EQ(messages[i].substr(13), "Ann " + id + "$%&" + id + "%&$001");
  }
  EXPECT_NE(readBytes(ws.out("msg00001.msg")).find("Newsgroups: g.one\r\n"), std::string::npos);
  EXPECT_EQ(readBytes(ws.out("msg00001.msg")).find("Newsgroups: g.two"), std::string::npos);
}

TEST(ExportRecords, NoUnreadMessageIsSaidInAProgressLine) {
  testing::StoreWorkspace ws(oneGroup({news("g.one", "<r1>", -1)}));
  const auto r = runProcess(cli, {"get-messages"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n   No unread messages were found in the chosen groups.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readBytes(ws.out("grouplst.lst")), "");
  const auto all =
      runProcess(cli, {"get-messages", "--include-read-news", "--no-mail"}, ws.program);
  EXPECT_EQ(all.out.find("No unread messages"), std::string::npos) << all.out;
}

TEST(ExportRecords, ALongMessageFileIsReadOnlyInsideTheStore) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  testing::TempDir outside;
  testing::writeBytes(outside.file("secret.txt"), "a secret\r\n");
  struct Case {
    std::string mes2;
    std::string firstBodyLine;
  } cases[] = {
      {"\\LONG\\OK.TXT", "the long text"},
      {"\\LONG\\..\\LONG\\OK.TXT", kUnreadable},
      {"\\..\\..\\..\\..\\..\\..\\..\\..\\dev\\zero", kUnreadable},
      {"/../../../../../../../../proc/self/environ", kUnreadable},
      {"\\LONG\\OUT.TXT", kUnreadable},     // a link that leads out of the store
      {"\\LONG\\IN.TXT", "the long text"},  // a link that stays inside
      {"\\LONG", kUnreadable},              // a directory
      {"\\LONG\\MISSING.TXT", kUnreadable},
      {"", kUnreadable},
  };
  std::vector<MessageRecord> records;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    records.push_back(longMessage("<l" + std::to_string(i) + ">", cases[i].mes2));
  storemaker::StoreContents contents = oneGroup(records);
  contents.longFiles = {{"\\LONG\\OK.TXT", "the long text\r\nline two\r\n"}};
  testing::StoreWorkspace ws(contents);
  std::filesystem::create_symlink(outside.file("secret.txt"), ws.store + "/LONG/OUT.TXT");
  std::filesystem::create_symlink("OK.TXT", ws.store + "/LONG/IN.TXT");
  const auto r = runProcess(cli, {"get-messages", "--no-mail"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto lines = countedLines(readBytes(ws.out("msg00001.msg")));
  // Each message: ID, sender, Newsgroups, Subject, Date, empty line, body.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto at = std::find(lines.begin(), lines.end(), "<l" + std::to_string(i) + ">");
    ASSERT_NE(at, lines.end()) << i;
    ASSERT_LT(static_cast<std::size_t>(at - lines.begin()) + 6, lines.size());
    EXPECT_EQ(*(at + 6), cases[i].firstBodyLine) << cases[i].mes2;
  }
  EXPECT_FALSE(has(lines, "a secret"));
  for (const auto& line : lines) EXPECT_EQ(line.find("PATH="), std::string::npos);
  // One progress line says how many could not be read, and why.
  EXPECT_NE(r.out.find("\n   7 long messages could not be read (1 is missing, 3 are not files, 3 "
                       "lie outside the store directory); the palmtop shows \"[The text of this "
                       "message could not be read]\" in their place.\n"),
            std::string::npos)
      << r.out;
}

// A long-message directory the user moved elsewhere and linked in its place
// is the store's own; its files are confined to where it leads.
TEST(ExportRecords, ALinkedLongMessageDirectoryIsReadAndConfinedToItsPlace) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  testing::TempDir elsewhere;
  testing::writeBytes(elsewhere.file("secret.txt"), "a secret\r\n");
  storemaker::StoreContents contents =
      oneGroup({longMessage("<a>", "\\LONGMSG\\A.TXT"), longMessage("<b>", "\\LONGMSG\\B.TXT"),
                longMessage("<out>", "\\LONGMSG\\OUT.TXT")});
  contents.longFiles = {{"\\LONGMSG\\A.TXT", "text of a\r\n"},
                        {"\\LONGMSG\\B.TXT", "text of b\r\n"}};
  testing::StoreWorkspace ws(contents);
  std::filesystem::rename(ws.store + "/LONGMSG", elsewhere.file("moved"));
  std::filesystem::create_directory_symlink(elsewhere.file("moved"), ws.store + "/LONGMSG");
  std::filesystem::create_symlink(elsewhere.file("secret.txt"), elsewhere.file("moved/OUT.TXT"));
  const auto r = runProcess(cli, {"get-messages", "--no-mail"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto lines = countedLines(readBytes(ws.out("msg00001.msg")));
  EXPECT_TRUE(has(lines, "text of a"));
  EXPECT_TRUE(has(lines, "text of b"));
  EXPECT_FALSE(has(lines, "a secret"));
  EXPECT_TRUE(has(lines, kUnreadable));
  EXPECT_NE(r.out.find("   1 long message could not be read (1 lies outside the store "
                       "directory); the palmtop shows"),
            std::string::npos)
      << r.out;
}

// A long-message file whose read fails part way is counted apart, with
// its own reason. Linux gives such a file: a process's memory read from
// address 0 (a linked long-message directory that leads to /proc/self).
TEST(ExportRecords, ALongMessageFileThatFailsPartWayIsToldAsNotReadToTheEnd) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  storemaker::StoreContents contents = oneGroup({longMessage("<m>", "\\LONGMSG\\mem")});
  testing::StoreWorkspace ws(contents);
  std::filesystem::remove_all(ws.store + "/LONGMSG");
  std::filesystem::create_directory_symlink("/proc/self", ws.store + "/LONGMSG");
  const auto r = runProcess(cli, {"get-messages", "--no-mail"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   1 long message could not be read (1 could not be read to the end)"),
            std::string::npos)
      << r.out;
}

TEST(ExportRecords, ALongMessageFileOfManyLinesIsCutAtTheMessageLimit) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  storemaker::StoreContents contents = oneGroup({longMessage("<big>", "\\LONG\\BIG.TXT")});
  contents.longFiles = {{"\\LONG\\BIG.TXT", text}};
  testing::StoreWorkspace ws(contents);
  ASSERT_EQ(runProcess(cli, {"get-messages", "--no-mail"}, ws.program).status, 0);
  const auto lines = countedLines(readBytes(ws.out("msg00001.msg")));
  ASSERT_EQ(lines.size(), 999u);
  EXPECT_EQ(lines[997], "line 991");
  EXPECT_EQ(lines[998], "[2008 more lines not transferred]");  // 6 header lines + 3000
}

TEST(ExportRecords, IdsHoldingTheIdFieldsEndAreNamedAndSummariesCannotMislead) {
  MessageRecord a = news("g.one", "<a$%&b>"), c = news("g.one", "<c%&$d>"),
                e = news("g.one", "<e>");
  a.frenName = c.frenName = "Ann";
  e.frenName = "Ann $%& Co";
  testing::StoreWorkspace ws(oneGroup({a, c, e}));
  const auto r = runProcess(cli, {"get-messages", "--no-mail"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   The Message-ID <c%&$d> of g.one holds \"%&$\": reconcile cannot "
                       "find its read mark.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("The summary of"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<a$%&b>"), std::string::npos) << r.out;
  // The ID field is read back as the reconciliation reads it.
  const auto index = palmtop::readMessageIndex(readBytes(ws.out("subjects.lst")));
  ASSERT_EQ(index.messages.size(), 2u);
  EXPECT_EQ(index.messages[0].messageId, "<a$%&b>");
  EXPECT_EQ(index.skipped, 1);  // "<c" and a group number that is none
  // The summary's "$%&" is written so that <e> is still read back as itself.
  EXPECT_EQ(index.messages[1].messageId, "<e>");
}

}  // namespace
}  // namespace merpsion
