// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "palmtop/counted_line.h"
#include "palmtop/message_index.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

TEST(Subjects, OneReplyPrefixAndItsSpaceGo) {
  EXPECT_EQ(subjectWithoutReply("RE:Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Lunch"), "Lunch");
  EXPECT_EQ(subjectWithoutReply("Re: Re: Lunch"), "Re: Lunch");
  EXPECT_EQ(subjectWithoutReply("re:"), "");
  EXPECT_EQ(subjectWithoutReply("Re"), "Re");
  EXPECT_EQ(subjectWithoutReply("Reply"), "Reply");
}

// A message's summary (a news message's friendly name, a mail's subject) is
// cut so that its record, with the ID, fits one counted line.
TEST(ExportPlan, ASummaryPastACountedLineIsCutToFitTheRecord) {
  const std::string id = "<1@x>";
  const std::string longText(palmtop::kMaxCountedLine, 'n');
  const std::size_t room = palmtop::kMaxCountedLine - palmtop::kMessageRecordFixed - id.size();
  for (const std::string_view group : {std::string_view("comp.sys.psion"), store::kMail}) {
    SCOPED_TRACE(std::string(group));
    const bool mail = group == store::kMail;
    ExportPlan plan;
    const PlannedMessage* m =
        plan.add(0, 1,
                 {group, mail ? std::string_view(longText) : "Lunch", id,
                  mail ? std::string_view("ann") : std::string_view(longText), 0});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->summary, longText.substr(0, room));
  }
}

// A group's table that cannot be read (here it lacks a field the export
// reads) ends the gathering with the store's sentence; one the store does
// not hold is only a note.
TEST(Gathering, ATableThatCannotBeReadEndsItWithTheStoresSentence) {
  testing::TempDir dir;
  const std::string path = dir.file("merrow.mdb");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE \"merrow:chat\" (\"ID\" INTEGER PRIMARY KEY, \"Read\" "
                         "INTEGER, \"Subject\" TEXT, \"Message_ID\" TEXT);"
                         "INSERT INTO \"merrow:chat\" VALUES (1, 0, 'Lunch', '<1@x>');"
                         "CREATE TABLE \"Outgoing\" (\"ID\" INTEGER PRIMARY KEY);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  const auto db = store::Database::open(path);
  ASSERT_TRUE(db) << db.reason();
  const std::vector<ChosenTable> chosen = {{"merrow:chat", "merrow.chat"},
                                           {"merrow:gone", "merrow.gone"}};
  GatheredGroup out;
  const platform::Status missing =
      gatherGroupInto(out, **db, chosen, GroupJob{"merrow.gone", {1}}, GatherOptions{}, nullptr);
  EXPECT_TRUE(missing) << missing.reason();
  EXPECT_EQ(
      out.notes,
      (std::vector<std::string>{"   The group merrow.gone is not in the message store; skipped."}));
  const platform::Status unreadable =
      gatherGroupInto(out, **db, chosen, GroupJob{"merrow.chat", {0}}, GatherOptions{}, nullptr);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.code(), store::StoreError::Kind::NoField);
}

}  // namespace
}  // namespace merpsion
