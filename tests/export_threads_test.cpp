// SPDX-License-Identifier: GPL-3.0-or-later
// An export on worker threads writes the set an export on one thread
// writes, byte for byte, and says the same: on a store with mail, groups of
// read and unread records, a group past its 999 whose fields pass the
// memory budget and whose texts pass what a thread makes for one group (the
// walk makes the rest), a long-message file and a subscribed group without
// a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/test_messages.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;

// The index alone fixes the record's fields, so both runs read the same data. Topics repeat every
// 11 records, which gives a group subjects with many messages, while the ID stays unique through
// group and index. The minutes run from 10 to 59, so they keep two digits.
MessageRecord message(const std::string& group, int i, std::int64_t read, std::string body) {
  const std::string id = "<" + group + "." + std::to_string(i) + "@x>";
  return testing::storedMessage(read, group, "Topic " + std::to_string(i % 11), id,
                                "21 Oct 1998 10:" + std::to_string(10 + i % 50) + ":00",
                                "a" + std::to_string(i % 5) + "@x", "Ann " + std::to_string(i % 7),
                                testing::onePiece(std::move(body)));
}

storemaker::StoreContents mixedStore() {
  storemaker::StoreContents contents;
  // g.gone gets no table below, so the export meets a subscribed group it has to skip.
  std::vector<std::string> groups = {"g.big", "g.gone"};
  std::vector<MessageRecord> mail;
  for (int i = 0; i < 30; ++i) mail.push_back(message("Mail", i, i % 2 ? -1 : 0, "mail body"));
  contents.tables.push_back({"Mail", std::move(mail)});
  std::vector<MessageRecord> big;
  for (int i = 0; i < 1400; ++i) {
    std::string body;
    // A body comes to about 4.5 KB, so the 1400 records hold over 6 MB of text.
    for (int line = 0; line < 66; ++line)
      body += "line " + std::to_string(line) + std::string(60, '.') + "\r\n";
    big.push_back(message("g.big", i, 0, body));
  }
  contents.tables.push_back({"g:big", std::move(big)});
  for (int g = 0; g < 9; ++g) {
    const std::string group = "g.small" + std::to_string(g);
    groups.push_back(group);
    std::vector<MessageRecord> records;
    // The groups grow from 20 to 156 records, a third or so of them read (-1). Body lengths go
    // from 0 to below 900 and wrap: i = 21 gives 861, i = 22 gives 2.
    for (int i = 0; i < 20 + 17 * g; ++i)
      records.push_back(message(group, i, (i + g) % 3 == 0 ? -1 : 0,
                                std::string(static_cast<std::size_t>(i * 41 % 900), 'x')));
    if (g == 4) {
      // Record 3 of this group is unread, since (3 + 4) % 3 is 1, so the long-message path is
      // taken even when read news is left out.
      records[3].mes[0] = "This message was too long for the database";
      records[3].mes[1] = "LONGMSG\\00000001.TXT";
    }
    contents.tables.push_back({"g:small" + std::to_string(g), std::move(records)});
  }
  contents.longFiles.push_back({"LONGMSG\\00000001.TXT", std::string(5000, 'l') + "\r\nend\r\n"});
  std::string subscribed;
  for (const std::string& g : groups) subscribed += g + "\r\n";
  contents.iniInfo = storemaker::iniRecords("Ann", "a@x", "1", "", {});
  // This must follow the assignment of iniInfo, which replaces all its records.
  contents.iniInfo[1][3] = subscribed;
  return contents;
}

// Keyed by name, so the order in which the directory lists its files does not matter.
std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = testing::readBytes(e.path().string());
  return out;
}

TEST(ExportThreads, WorkerThreadsWriteTheSameSetAndLinesAsOneThread) {
  testing::StoreWorkspace ws(mixedStore());
  std::map<std::string, std::string> sets[2];
  std::string said[2];
  for (const int threads : {0, 3}) {
    SCOPED_TRACE(threads);
    testing::setEnvironment("MERPSION_EXPORT_THREADS", std::to_string(threads));
    const auto r = testing::runProcess(testing::builtProgram("merpsion-cli"),
                                       {"get-messages", "--all-groups"}, ws.program);
    // Cleared before the assertion, which leaves the test on failure and would otherwise pass the
    // setting on to later tests.
    testing::unsetEnvironment("MERPSION_EXPORT_THREADS");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Both runs write to the same directory, so the first set is held in memory before the second
    // run.
    sets[threads ? 1 : 0] = filesOf(ws.outgoing());
    said[threads ? 1 : 0] = r.out;
  }
  // Equal output proves little unless the store really reached the limit and the missing table.
  EXPECT_NE(said[0].find("messages of g.big were not transferred"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("The group g.gone is not in the message store; skipped."),
            std::string::npos)
      << said[0];
  EXPECT_EQ(said[1], said[0]);
  ASSERT_GE(sets[0].size(), 15u);
  ASSERT_EQ(sets[1].size(), sets[0].size());
  for (const auto& [name, bytes] : sets[0]) {
    SCOPED_TRACE(name);
    // With equal counts, finding each name shows that the names match. It also comes before
    // operator[], which would add an empty entry for a missing one.
    ASSERT_TRUE(sets[1].count(name));
    // Compared as a bool so that a failure does not print whole message files.
    EXPECT_TRUE(sets[1][name] == bytes) << "the files differ";
  }
}

}  // namespace
}  // namespace merpsion
