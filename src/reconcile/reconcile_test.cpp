// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconcile/reconcile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>

#include "palmtop/test_lists.h"
#include "platform/process.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::entryCount;
using testing::readBytes;
using testing::RecordingUi;
using testing::TempDir;
using testing::writeBytes;
using testlists::countedLine;
using testlists::groupIndex;
using testlists::groupLine;
using testlists::messageRecord;

MessageRecord message(std::string id, std::optional<std::int64_t> read) {
  return testing::storedMessage(read, std::nullopt, "Subject", std::move(id));
}

// Every table's raw Read values, in rowid order, as the store holds them.
using Flags = std::map<std::string, std::vector<std::string>>;

const std::vector<std::string> kDoneLines = {"", "   Reconciling read messages...", "", "   Done."};

class ReconcileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.programDir = dir.path();
    state.workDir = dir.file("files");
    state.incomingDir = dir.file("frompsi");
    state.storePath = dir.file("merrow/merrow.mdb");
    state.storeBusyTimeoutMs = 200;
    writeBytes(dir.file("files/.keep"), "");
    writeBytes(dir.file("frompsi/rep00001.rep"), "To: bob@example.com\r\n");
  }

  void makeStore(std::vector<storemaker::MessageTable> tables) {
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "", {});
    contents.tables = std::move(tables);
    storemaker::writeStore(dir.file("merrow"), contents);
  }

  void sql(const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  Flags flags() {
    Flags out;
    store::Database db(state.storePath);
    for (const auto& table : db.tables()) {
      const auto fields = db.fields(table);
      if (std::find(fields.begin(), fields.end(), "Read") == fields.end()) continue;
      auto& values = out[table];
      db.scan(table, {"Read"}, [&](const store::ScannedRecord& r) {
        values.push_back(r.isNull(0) ? "null" : std::string(r.text(0)));
        return true;
      });
    }
    return out;
  }

  void returnLists(const std::string& groups, const std::string& messages) {
    writeBytes(dir.file("frompsi/grouplst.lst"), groups);
    writeBytes(dir.file("frompsi/subjects.lst"), messages);
  }

  bool listsGone() {
    return entryCount(state.incomingDir, "grouplst.lst") == 0 &&
           entryCount(state.incomingDir, "subjects.lst") == 0;
  }

  TempDir dir;
  AppState state;
  RecordingUi ui;
};

TEST_F(ReconcileTest, SetsEveryListedFlagAsThePalmtopShows) {
  makeStore({{"Mail",
              {message("<unread-again@x>", -1), message("<now-read@x>", 0),
               message("<o'brien@x>", 0), message("<twice@x>", 0), message("<dup@x>", 0),
               message("<dup@x>", 0), message("<unlisted-true@x>", -1),
               message("<unlisted-false@x>", 0), message("<null@x>", std::nullopt)}},
             {"merrow:help:hardware",
              {message("<hw-star@x>", 0), message("<hw-space@x>", 0), message("<hw-keep@x>", 0)}},
             {"merrow:announce", {message("<now-read@x>", 0)}}});
  const std::string messages =
      messageRecord('*', "Re: unread again", "<unread-again@x>", 1) +
      messageRecord(' ', "read", "<now-read@x>", 1) + countedLine("") +
      countedLine(std::string(30, ' ')) +
      messageRecord('x', std::string(300, 'q'), "<o'brien@x>", 1) +
      messageRecord(' ', "first", "<twice@x>", 1) + messageRecord('*', "later", "<twice@x>", 1) +
      messageRecord(' ', "dup", "<dup@x>", 1) + messageRecord(' ', "null", "<null@x>", 1) +
      messageRecord('*', std::string(40000, 'L'), "<hw-star@x>", 2) +
      messageRecord(' ', "", "<hw-space@x>", 2) + messageRecord(' ', "", "<missing@x>", 2);
  returnLists(groupIndex({groupLine("Mail", '*'), groupLine("merrow.help.hardware", 'D')}),
              messages);

  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);

  EXPECT_TRUE(ui.boxes.empty()) << ui.boxLines()[0];
  EXPECT_EQ(ui.lines, kDoneLines);
  EXPECT_EQ(ui.beeps, 4);
  const Flags expected = {
      {"Mail", {"0", "1", "1", "0", "1", "0", "-1", "0", "1"}},
      {"merrow:help:hardware", {"1", "1", "0"}},
      {"merrow:announce", {"0"}},  // the same ID in a group the record does not name
  };
  EXPECT_EQ(flags(), expected);
  EXPECT_TRUE(listsGone());
  EXPECT_EQ(readBytes(dir.file("frompsi/rep00001.rep")), "To: bob@example.com\r\n");
}

TEST_F(ReconcileTest, GroupNumbersCountLinesOfTheReturnedGroupIndex) {
  std::vector<storemaker::MessageTable> tables;
  std::vector<std::string> lines;
  for (int g = 1; g <= 12; ++g) {
    tables.push_back({"merrow:g" + std::to_string(g), {message("<m@x>", 0)}});
    lines.push_back(groupLine("merrow.g" + std::to_string(g), ' '));
  }
  makeStore(std::move(tables));
  returnLists(groupIndex(lines),
              messageRecord(' ', "", "<m@x>", 12) + messageRecord(' ', "", "<m@x>", 0) +
                  messageRecord(' ', "", "<m@x>", 13) + messageRecord(' ', "", "<m@x>", 999) +
                  countedLine("0000000 012  a$%&<m@x>%&$  1"));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  const auto f = flags();
  for (int g = 1; g <= 12; ++g)
    EXPECT_EQ(f.at("merrow:g" + std::to_string(g))[0], g == 12 || g == 1 ? "1" : "0") << g;
}

TEST_F(ReconcileTest, AGroupNameWithALineBreakLeavesTheLaterGroupsFound) {
  makeStore({{"Mail", {message("<m@x>", 0)}},
             {"merrow:announce", {message("<a@x>", 0)}},
             {"merrow:chat", {message("<c@x>", 0)}}});
  // The export wrote a damaged Org_grp's CR LF as spaces: one line per group.
  returnLists(groupIndex({groupLine("Mail"), groupLine("merrow.bad\r\nname"),
                          groupLine("merrow.announce"), groupLine("merrow.chat", 'D')}),
              messageRecord(' ', "", "<m@x>", 1) + messageRecord(' ', "", "<a@x>", 3) +
                  messageRecord('*', "", "<c@x>", 4));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  const Flags expected = {{"Mail", {"1"}}, {"merrow:announce", {"1"}}, {"merrow:chat", {"1"}}};
  EXPECT_EQ(flags(), expected);
}

TEST_F(ReconcileTest, NamesThatAreNotMessageTablesChangeNothing) {
  makeStore({{"Mail", {message("<m@x>", 0)}}, {"merrow:announce", {message("<a@x>", 0)}}});
  sql("INSERT INTO \"Outgoing\" (\"To\") VALUES ('To: x')");
  const Flags before = flags();
  returnLists(groupIndex({groupLine("Outgoing"), groupLine("INI Info"), groupLine("merrow.chat"),
                          groupLine("Mail\" SET \"Read\" = 1; --"), groupLine("sqlite_schema"),
                          groupLine("")}),
              messageRecord(' ', "", "<m@x>", 1) + messageRecord(' ', "", "<m@x>", 2) +
                  messageRecord(' ', "", "<a@x>", 3) + messageRecord(' ', "", "<m@x>", 4) +
                  messageRecord(' ', "", "<m@x>", 5) + messageRecord(' ', "", "<m@x>", 6) +
                  countedLine("0000000 012  Ann <m@x>%&$001") +
                  countedLine("0000000 012  Ann$%&<m@x>"));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_EQ(flags(), before);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(listsGone());
}

TEST_F(ReconcileTest, TableNamesMatchAsTheEngineDoesAndTheLaterListingWins) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  returnLists(groupIndex({groupLine("Mail"), groupLine("MAIL")}),
              messageRecord(' ', "", "<m@x>", 1) + messageRecord('*', "", "<m@x>", 2) +
                  messageRecord(' ', "", "<m@x>", 2));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_EQ(flags().at("Mail"), (std::vector<std::string>{"1"}));
}

TEST_F(ReconcileTest, AMissingListChangesNothing) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  const Flags before = flags();
  // A directory in a list's place cannot be read either.
  for (const std::string missing : {"grouplst.lst", "subjects.lst", "both", "directory"}) {
    SCOPED_TRACE(missing);
    ui = RecordingUi{};
    if (missing == "subjects.lst" || missing == "directory")
      writeBytes(dir.file("frompsi/grouplst.lst"), groupLine("Mail"));
    if (missing == "grouplst.lst")
      writeBytes(dir.file("frompsi/subjects.lst"), messageRecord(' ', "", "<m@x>", 1));
    if (missing == "directory") writeBytes(dir.file("frompsi/subjects.lst/x"), "");
    EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Reconcile read messages");
    EXPECT_NE(ui.boxes[0].text.find("did not arrive from the palmtop"), std::string::npos);
    EXPECT_NE(ui.boxes[0].text.find(
                  missing == "grouplst.lst" || missing == "both" ? "grouplst.lst" : "subjects.lst"),
              std::string::npos);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(flags(), before);
    // A lone list that was read is gone, so it cannot meet a later run's other list.
    EXPECT_EQ(entryCount(state.incomingDir, "grouplst.lst"), 0);
    std::remove(dir.file("frompsi/subjects.lst/x").c_str());
    std::remove(dir.file("frompsi/subjects.lst").c_str());
  }
}

TEST_F(ReconcileTest, AStoreErrorLeavesEveryFlagAsItWas) {
  makeStore({{"Mail", {message("<m1@x>", 0), message("<m2@x>", 0)}},
             {"merrow:announce", {message("<a@x>", 0)}}});
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON \"merrow:announce\" "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const Flags before = flags();
  returnLists(groupIndex({groupLine("Mail"), groupLine("merrow.announce")}),
              messageRecord(' ', "", "<m1@x>", 1) + messageRecord(' ', "", "<m2@x>", 1) +
                  messageRecord(' ', "", "<a@x>", 2));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("refused by test"), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("No read flag was changed."), std::string::npos);
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_EQ(flags(), before);
}

TEST_F(ReconcileTest, ALockedStoreIsWaitedForThenReportedUnchanged) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  const Flags before = flags();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  returnLists(groupLine("Mail"), messageRecord(' ', "", "<m@x>", 1));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("locked"), std::string::npos);
  EXPECT_EQ(flags(), before);
}

TEST_F(ReconcileTest, CursorsLeftOnARecordDoNotStopTheSave) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  for (auto* cursor : {&state.iniCursor, &state.messageCursor}) {
    cursor->setDatabasePath(state.storePath);
    cursor->setRecordSource(cursor == &state.iniCursor ? "INI Info" : "Mail");
    cursor->reload();
    ASSERT_FALSE(cursor->atEnd());
  }
  returnLists(groupLine("Mail"), messageRecord(' ', "", "<m@x>", 1));
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxLines()[0];
  EXPECT_EQ(flags().at("Mail"), (std::vector<std::string>{"1"}));
}

// Damaged lists: whatever the damage, a message that the undamaged lists did
// not name keeps its flag.
TEST_F(ReconcileTest, DamagedListsNeverTouchUnlistedMessages) {
  std::vector<MessageRecord> mail, news;
  std::string messages;
  for (int i = 0; i < 8; ++i) {
    const std::string id = "<l" + std::to_string(i) + "@x>";
    mail.push_back(message(id, i % 2 ? -1 : 0));
    news.push_back(message(id, i % 2 ? 0 : -1));
    messages += messageRecord(i % 3 ? '*' : ' ', std::string(static_cast<std::size_t>(i) * 3, 's'),
                              id, 1 + i % 2);
  }
  for (int i = 0; i < 6; ++i) {
    mail.push_back(message("<unlisted-mail-" + std::to_string(i) + "@elsewhere.example>", i % 2));
    news.push_back(message("<unlisted-news-" + std::to_string(i) + "@elsewhere.example>", -1));
  }
  makeStore({{"Mail", mail}, {"merrow:announce", news}});
  const std::string groups = groupIndex({groupLine("Mail"), groupLine("merrow.announce", 'D')});
  const Flags before = flags();
  auto unlisted = [](const Flags& f) {
    std::vector<std::string> out;
    for (const auto& table : {"Mail", "merrow:announce"})
      for (std::size_t i = 8; i < f.at(table).size(); ++i) out.push_back(f.at(table)[i]);
    return out;
  };
  auto restore = [&] {
    sql("UPDATE \"Mail\" SET \"Read\" = CASE WHEN \"Message_ID\" LIKE '<l%' THEN "
        "(CAST(substr(\"Message_ID\", 3, 1) AS INTEGER) % 2) * -1 ELSE \"Read\" END;"
        "UPDATE \"merrow:announce\" SET \"Read\" = CASE WHEN \"Message_ID\" LIKE '<l%' THEN "
        "(1 - CAST(substr(\"Message_ID\", 3, 1) AS INTEGER) % 2) * -1 ELSE \"Read\" END");
  };
  restore();
  ASSERT_EQ(flags(), before);

  // Cut at every byte.
  for (std::size_t cut = 0; cut <= messages.size(); ++cut) {
    returnLists(groups, messages.substr(0, cut));
    ASSERT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done) << cut;
    ASSERT_EQ(unlisted(flags()), unlisted(before)) << "cut at " << cut;
    restore();
  }
  // Bytes changed at random, in either list.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string g = groups, m = messages;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      std::string& target = random() % 4 == 0 ? g : m;
      target[random() % target.size()] = static_cast<char>(random() % 256);
    }
    returnLists(g, m);
    ASSERT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done) << round;
    ASSERT_EQ(unlisted(flags()), unlisted(before)) << "round " << round;
    restore();
  }
}

TEST(ReadValue, UnreadOnlyForAStarOutsideAnAllReadGroup) {
  EXPECT_FALSE(readValue(true, false));
  EXPECT_TRUE(readValue(true, true));
  EXPECT_TRUE(readValue(false, false));
  EXPECT_TRUE(readValue(false, true));
}

}  // namespace
}  // namespace merpsion
