// SPDX-License-Identifier: GPL-3.0-or-later
// The export's tables read ahead on worker threads: with chunks and limits
// small enough that the readers wait for the calling thread all the time,
// every table's records come back whole and in the order one scan reads them,
// a missing table ends with its own error, and readers held mid-table stop
// when the reading is abandoned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/table_readers.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"

namespace merpsion {
namespace {

const std::vector<std::string_view> kFields = {"Org_grp", "Subject", "Message_ID", "Mes1", "Read"};
constexpr int kRead = 4;

struct Row {
  std::int64_t id;
  int read;
  std::vector<std::string> texts;
  bool operator==(const Row&) const = default;
};

std::string storeOfTables(testing::TempDir& dir) {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann", "a@x", "1", "", {});
  for (int t = 0; t < 4; ++t) {
    const std::string group = "g.t" + std::to_string(t);
    std::vector<storemaker::MessageRecord> records;
    for (int i = 0; i < 40 + 13 * t; ++i) {
      // Bodies from empty to longer than a chunk, read and unread mixed.
      std::optional<std::int64_t> read;
      if (i % 3 == 1) read = -1;
      if (i % 3 == 2) read = 0;
      records.push_back(testing::storedMessage(
          read, group, "Subject " + std::to_string(i), "<" + std::to_string(t * 1000 + i) + "@x>",
          std::nullopt, std::nullopt, std::nullopt,
          testing::onePiece(
              std::string(static_cast<std::size_t>((i * 37) % 700), static_cast<char>('a' + t)))));
    }
    contents.tables.push_back({t == 0 ? "Mail" : "g:t" + std::to_string(t), std::move(records)});
  }
  const std::string storeDir = dir.file("store");
  storemaker::writeStore(storeDir, contents);
  return storeDir + "/merrow.mdb";
}

std::vector<Row> scanned(const store::Database& db, const TableRead& t) {
  std::vector<Row> rows;
  const auto visit = [&](const store::ScannedRecord& r) {
    Row row{r.recordId(), r.yesNo(kRead), {}};
    for (int f = 0; f < kRead; ++f) row.texts.emplace_back(r.text(f));
    rows.push_back(std::move(row));
    return true;
  };
  db.scanWith(t.unreadOnly, t.table, kFields, visit);
  return rows;
}

const ReadAheadLimits kTiny{64, 300, 200};

TEST(TableReaders, EveryTableComesBackWholeInScanOrderAndAMissingOneFailsAlone) {
  testing::TempDir dir;
  const store::Database db(storeOfTables(dir));
  const std::vector<TableRead> reads = {
      {"Mail", true}, {"g:t1", false}, {"g:none", true}, {"g:t2", true}, {"g:t3", false}};
  for (const int workers : {1, 3, 8}) {
    SCOPED_TRACE(workers);
    testing::RecordingUi ui;
    TableReaders readers(db, reads, kFields, kRead, workers, kTiny);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      SCOPED_TRACE(reads[i].table);
      std::vector<Row> rows;
      const auto take = [&] {
        readers.forEach(i, ui, [&](const ReadRecord& r) {
          Row row{r.recordId, r.yesNo, {}};
          for (int f = 0; f < kRead; ++f) row.texts.emplace_back(r.texts[f]);
          rows.push_back(std::move(row));
        });
      };
      if (reads[i].table == "g:none") {
        try {
          take();
          ADD_FAILURE() << "a missing table was read";
        } catch (const store::StoreError& e) {
          EXPECT_EQ(e.kind(), store::StoreError::Kind::NoTable);
        }
        continue;
      }
      take();
      const std::vector<Row> expected = scanned(db, reads[i]);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(rows, expected);
    }
  }
}

TEST(TableReaders, ReadersHeldAheadStopWhenTheReadingIsAbandoned) {
  testing::TempDir dir;
  const store::Database db(storeOfTables(dir));
  testing::RecordingUi ui;
  {
    TableReaders readers(db, {{"Mail", false}, {"g:t1", false}, {"g:t2", false}, {"g:t3", false}},
                         kFields, kRead, 4, kTiny);
    int seen = 0;
    readers.forEach(0, ui, [&](const ReadRecord&) { ++seen; });
    EXPECT_GT(seen, 0);
  }  // the readers of tables 1 to 3 wait for room; going out of scope must end them
  SUCCEED();
}

}  // namespace
}  // namespace merpsion
