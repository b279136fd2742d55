// SPDX-License-Identifier: GPL-3.0-or-later
// The whole read-state cycle as processes: merpsion-cli get-messages, send,
// the palmtop simulator marking messages read, merpsion-cli reconcile; then the
// store's Read flags are checked value by value.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/store_query.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::contains;
using testing::CycleWorkspace;
using testing::fileNames;
using testing::readBytes;
using testing::writeBytes;

MessageRecord message(std::int64_t read, const std::string& group, const std::string& id) {
  return testing::storedMessage(read, group, "About " + id, id, "Wed, 21 Oct 1998 14:05:33 +0100",
                                "someone@example.com", "Someone", testing::onePiece("A body line"));
}

// (Message_ID, Read as stored) of every record of a table, in record order.
using Flags = std::vector<std::pair<std::string, std::int64_t>>;

Flags readFlags(const std::string& storePath, const std::string& table) {
  Flags flags;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << storePath;
    sqlite3_close(db);
    return flags;
  }
  std::string quoted = "\"";
  for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  const std::string sql = "SELECT \"Message_ID\", \"Read\" FROM " + quoted + " ORDER BY \"ID\"";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW)
      flags.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         sqlite3_column_int64(st, 1));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return flags;
}

int rowCount(const std::string& storePath, const std::string& table) {
  return testing::queryCount(storePath, "SELECT count(*) FROM \"" + table + "\"");
}

// Sets Read of one record, as the offline reader does when the user reads a
// message there between the export and the reconciliation.
void setReadInStore(const std::string& storePath, const std::string& table, const std::string& id,
                    std::int64_t value) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "UPDATE \"" + table + "\" SET \"Read\" = ? WHERE \"Message_ID\" = ?";
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_int64(st, 1, value);
  sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The line number (from 1) of the group index line naming group; 0 if none.
int groupLineNumber(const std::string& groupIndex, const std::string& group) {
  int k = 0;
  std::size_t pos = 0;
  while (pos < groupIndex.size()) {
    const std::size_t end = groupIndex.find("\r\n", pos);
    ++k;
    const std::string line = groupIndex.substr(pos, end - pos);
    if (line.size() > 17 && line.substr(17) == group) return k;
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return 0;
}

const std::string kReconcileOut =
    "RCOM transfer: Please connect your Psion\n\n   Reconciling read messages...\n\n   Done.\n";

storemaker::StoreContents cycleStore() {
  storemaker::StoreContents contents;
  contents.iniInfo =
      storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "",
                             {"merrow.announce", "merrow.chat", "merrow.help.hardware"});
  contents.tables = {
      {"Mail",
       {message(0, "", "<mail1@x>"), message(0, "", "<o'neil@x>"), message(-1, "", "<mail3@x>")}},
      {"merrow:announce",
       {message(0, "merrow.announce", "<a1@x>"), message(-1, "merrow.announce", "<a2@x>"),
        message(0, "merrow.announce", "<a3@x>")}},
      // Not chosen for the export; one ID equals one that is marked read.
      {"merrow:chat",
       {message(0, "merrow.chat", "<c1@x>"), message(-1, "merrow.chat", "<c2@x>"),
        message(0, "merrow.chat", "<a3@x>")}},
      {"merrow:help:hardware",
       {message(0, "merrow.help.hardware", "<h1@x>"), message(0, "merrow.help.hardware", "<h2@x>"),
        message(-1, "merrow.help.hardware", "<h3@x>")}},
  };
  return contents;
}

TEST(ReconcileCycle, ThePalmtopsMarksBecomeTheStoresFlags) {
  CycleWorkspace w(cycleStore());
  auto r = w.cli({"get-messages", "--group", "merrow.announce", "--group", "merrow.help.hardware",
                  "--include-read-news"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Read mail is left out; read news is listed, with a space for its mark.
  const std::string messages = readBytes(w.outgoing + "/subjects.lst");
  EXPECT_FALSE(contains(messages, "<mail3@x>"));
  EXPECT_TRUE(contains(messages, "<a2@x>"));
  EXPECT_FALSE(contains(messages, "<c1@x>"));

  r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const int hardware = groupLineNumber(readBytes(w.palm + "/grouplst.lst"), "merrow.help.hardware");
  ASSERT_GT(hardware, 0);

  // On the palmtop: two messages read, the hardware group all read.
  r = w.palmsim({"mark", w.palm, "--id", "<o'neil@x>", "--id", "<a3@x>", "--group-read",
                 std::to_string(hardware)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Marked 2 messages read and 1 group all read.\n");
  // Meanwhile the user reads <a1@x> in the offline reader; the palmtop still
  // shows it unread, and that is what counts.
  setReadInStore(w.storePath, "merrow:announce", "<a1@x>", -1);
  // A reply fetched earlier and not yet loaded waits in the incoming directory.
  const std::string reply = "To: bob@example.com\r\nSubject: Re: x\r\n\r\nThanks\r\n";
  writeBytes(w.incoming + "/rep0001.rep", reply);

  r = w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kReconcileOut + "4 read marks set, 1 cleared\n");

  // A flag that already had its value is left as stored (-1); a changed one
  // is written as 1.
  EXPECT_EQ(readFlags(w.storePath, "Mail"),
            (Flags{{"<mail1@x>", 0}, {"<o'neil@x>", 1}, {"<mail3@x>", -1}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:announce"),
            (Flags{{"<a1@x>", 0}, {"<a2@x>", -1}, {"<a3@x>", 1}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:chat"),
            (Flags{{"<c1@x>", 0}, {"<c2@x>", -1}, {"<a3@x>", 0}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:help:hardware"),
            (Flags{{"<h1@x>", 1}, {"<h2@x>", 1}, {"<h3@x>", -1}}));

  EXPECT_EQ(fileNames(w.incoming), std::vector<std::string>{"rep0001.rep"});
  EXPECT_EQ(readBytes(w.incoming + "/rep0001.rep"), reply);
  EXPECT_TRUE(fileNames(w.work).empty());
  // The palmtop keeps its lists.
  EXPECT_EQ(w.palmsim({"mark", w.palm}).status, 0);
}

// Lists left in the incoming directory by an earlier run never stand in for
// ones this run did not bring, and a link program that dies or fails changes
// no flag, whatever it copied.
TEST(ReconcileCycle, StaleListsAndAFailingLinkProgramChangeNothing) {
  CycleWorkspace w(cycleStore());
  ASSERT_EQ(w.cli({"get-messages", "--group", "merrow.announce"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(w.palmsim({"mark", w.palm, "--all"}).status, 0);
  const auto flags = [&] {
    return std::make_pair(readFlags(w.storePath, "Mail"),
                          readFlags(w.storePath, "merrow:announce"));
  };
  const auto before = flags();
  const std::string groups = readBytes(w.palm + "/grouplst.lst");
  const std::string messages = readBytes(w.palm + "/subjects.lst");

  // The palmtop lost its group index; an earlier run's copy waits in frompsi.
  std::filesystem::rename(w.palm + "/grouplst.lst", w.dir.file("grouplst.lst"));
  writeBytes(w.incoming + "/grouplst.lst", groups);
  // A link program that reports success whatever its copies did.
  w.replaceRcomWithOneThatEnds(false, 0);
  auto r = w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.err,
                       "The lists from the palmtop are not whole (the palmtop holds no "
                       "grouplst.lst), so no read flag was changed."))
      << r.err;
  EXPECT_EQ(flags(), before);
  EXPECT_TRUE(fileNames(w.incoming).empty());
  EXPECT_TRUE(fileNames(w.work).empty());
  std::filesystem::rename(w.dir.file("grouplst.lst"), w.palm + "/grouplst.lst");

  // A palmtop without its message index (a send cut off before it copied
  // the new set) has no marks to reconcile: said in one line, and done, with
  // the link program's failed copy and all.
  w.installRcom(w.rcomdir, "subst = m: REM::M:\r\n");
  std::filesystem::rename(w.palm + "/subjects.lst", w.dir.file("subjects.lst"));
  r = w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "   There is no subjects.lst on the palmtop, so there are no read "
                       "marks to reconcile; the next send puts a whole set there.\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Done.")) << r.out;
  EXPECT_EQ(flags(), before);
  EXPECT_TRUE(fileNames(w.incoming).empty());
  EXPECT_TRUE(fileNames(w.work).empty());
  std::filesystem::rename(w.dir.file("subjects.lst"), w.palm + "/subjects.lst");

  // Dies by a signal, or ends with a failing status, after copying both.
  for (const int ending : {testing::kKilledStatus, 3}) {
    w.replaceRcomWithOneThatEnds(false, ending);
    r = w.cli({"reconcile", "--yes"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.err, ending == testing::kKilledStatus ? "RCOM was ended by signal 9"
                                                                 : "RCOM ended with exit status 3"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "no read flag was changed")) << r.err;
    EXPECT_FALSE(contains(r.out, "Done.")) << r.out;
    EXPECT_EQ(flags(), before);
    EXPECT_TRUE(fileNames(w.incoming).empty());
    EXPECT_TRUE(fileNames(w.work).empty());
  }

  // Once the link works, this run's lists are applied.
  w.installRcom(w.rcomdir, "subst = m: REM::M:\r\n");
  r = w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(flags(), before);
  EXPECT_EQ(readBytes(w.palm + "/subjects.lst"), messages);
}

// Replaces the name of group line k (from 1) of a group index by one of the
// same length, so every other byte stays where it was.
void renameGroupLine(std::string& groupIndex, int k, const std::string& from,
                     const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::size_t pos = 0;
  for (int i = 1; i < k; ++i) pos = groupIndex.find("\r\n", pos) + 2;
  ASSERT_EQ(groupIndex.substr(pos + 17, from.size() + 2), from + "\r\n");
  groupIndex.replace(pos + 17, from.size(), to);
}

TEST(ReconcileCycle, AGroupLineEditedToNameAnotherTableChangesNothing) {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "",
                                            {"merrow.announce", "merrow.x", "merrow.y"});
  contents.tables = {{"Mail", {message(0, "", "<m1@x>")}},
                     {"merrow:announce", {message(0, "merrow.announce", "<a1@x>")}},
                     {"merrow:x", {message(0, "merrow.x", "<x1@x>")}},
                     {"merrow:y", {message(0, "merrow.y", "<y1@x>")}}};
  CycleWorkspace w(contents);
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  auto r = w.palmsim({"mark", w.palm, "--all", "--group-read", "1", "--group-read", "2",
                      "--group-read", "3", "--group-read", "4"});
  ASSERT_EQ(r.status, 0) << r.err;

  // The palmtop hands back group lines naming other tables, every byte
  // length kept: a table the store lacks, and two that hold no messages.
  std::string groups = readBytes(w.palm + "/grouplst.lst");
  const std::size_t size = groups.size();
  renameGroupLine(groups, groupLineNumber(groups, "Mail"), "Mail", "Mall");
  renameGroupLine(groups, groupLineNumber(groups, "merrow.x"), "merrow.x", "Outgoing");
  renameGroupLine(groups, groupLineNumber(groups, "merrow.y"), "merrow.y", "INI Info");
  ASSERT_EQ(groups.size(), size);
  ASSERT_EQ(groupLineNumber(groups, "merrow.announce"), 2);
  writeBytes(w.palm + "/grouplst.lst", groups);

  r = w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Each group whose marks could not be set is named (on standard error, as
  // what was left out), and counted.
  EXPECT_EQ(r.out,
            "RCOM transfer: Please connect your Psion\n\n   Reconciling read messages...\n"
            "\n   Done.\n1 read marks set, 0 cleared, 3 could not be set\n");
  EXPECT_EQ(r.err,
            "   The group \"Mall\" names no message table of the store (Mall): its 1 read mark "
            "was not set.\n"
            "   The group \"Outgoing\" names no message table of the store (Outgoing): its 1 "
            "read mark was not set.\n"
            "   The group \"INI Info\" names no message table of the store (INI Info): its 1 "
            "read mark was not set.\n");
  EXPECT_NE(readBytes(w.prog + "/merpsion.log").find("its 1 read mark was not set."),
            std::string::npos);
  EXPECT_EQ(readFlags(w.storePath, "Mail"), (Flags{{"<m1@x>", 0}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:announce"), (Flags{{"<a1@x>", 1}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:x"), (Flags{{"<x1@x>", 0}}));
  EXPECT_EQ(readFlags(w.storePath, "merrow:y"), (Flags{{"<y1@x>", 0}}));
  EXPECT_EQ(rowCount(w.storePath, "Outgoing"), 0);
  EXPECT_EQ(rowCount(w.storePath, "INI Info"), 2);
  EXPECT_TRUE(fileNames(w.incoming).empty());
}

// What the returned lists say: for each store table, the read value of each
// listed message ID (a message listed twice has its later value).
std::map<std::string, std::map<std::string, bool>> palmtopValues(const std::string& groupIndex,
                                                                 const std::string& messageIndex) {
  std::vector<std::pair<std::string, bool>> groups;  // table, all read
  for (std::size_t pos = 0; pos < groupIndex.size();) {
    const std::size_t end = groupIndex.find("\r\n", pos);
    const std::string line = groupIndex.substr(pos, end - pos);
    std::string table = line.size() > 17 ? line.substr(17) : "";
    for (char& c : table)
      if (c == '.') c = ':';
    groups.emplace_back(table, line.size() >= 13 && line[12] == 'D');
    pos = end == std::string::npos ? groupIndex.size() : end + 2;
  }
  std::map<std::string, std::map<std::string, bool>> values;
  for (std::size_t pos = 0; pos + 5 <= messageIndex.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(messageIndex[pos + i]));
    };
    const std::size_t n = byte(1) << 16 | byte(2) << 8 | byte(3);
    const std::string text = messageIndex.substr(pos + 5, n);
    pos += 5 + n + 2;
    const std::size_t from = text.find("$%&") + 3;
    const std::size_t to = text.find("%&$", from);
    const auto& [table, allRead] = groups.at(std::stoul(text.substr(to + 3, 3)) - 1);
    values[table][text.substr(from, to - from)] = text[12] != '*' || allRead;
  }
  return values;
}

TEST(ReconcileCycle, OnADemoStoreTheFlagsEndAsThePalmtopShowsThem) {
  storemaker::DemoOptions options;
  options.seed = 5;
  options.messages = 400;
  CycleWorkspace w(storemaker::demoStore(options));
  ASSERT_EQ(w.cli({"get-messages", "--all-groups", "--include-read-news"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  auto r = w.palmsim({"mark", w.palm, "--percent", "40", "--seed", "9", "--group-read", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto values =
      palmtopValues(readBytes(w.palm + "/grouplst.lst"), readBytes(w.palm + "/subjects.lst"));
  ASSERT_GE(values.size(), 4u);

  std::map<std::string, Flags> before;
  for (const auto& [table, listed] : values) before[table] = readFlags(w.storePath, table);
  r = w.cli({"reconcile", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with(kReconcileOut)) << r.out;

  int changed = 0;
  for (const auto& [table, listed] : values) {
    const Flags after = readFlags(w.storePath, table);
    ASSERT_EQ(after.size(), before[table].size()) << table;
    std::map<std::string, bool> pending = listed;  // only the first record of an ID
    for (std::size_t i = 0; i < after.size(); ++i) {
      const auto& [id, was] = before[table][i];
      bool expected = was != 0;
      if (const auto it = pending.find(id); it != pending.end()) {
        expected = it->second;
        pending.erase(it);
      }
      EXPECT_EQ(after[i].second != 0, expected) << table << " " << id;
      changed += (after[i].second != 0) != (was != 0);
    }
    EXPECT_TRUE(pending.empty()) << table << ": a listed message not in its table";
  }
  EXPECT_GT(changed, 20);
}

}  // namespace
}  // namespace merpsion
