// SPDX-License-Identifier: GPL-3.0-or-later
// Writing into real Access (JET 4) files: read flags set in place and Outgoing
// records added, always through a checked copy swapped in with merrow.bak.
// Where Java and the shared JET tools are present, Jackcess's own reading
// (jet-check) judges every file written; without them those checks say that
// they were skipped.
#include <gtest/gtest.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "store/jet_writer.h"
#include "store/store.h"
#include "support/access_fixtures.h"
#include "support/jet_tools.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"

namespace merpsion::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::jetCheckProblems;

struct Store {
  TempDir dir;
  std::string path = dir.file("merrow.mdb");
  explicit Store(const std::string& fixture = "demo.mdb") {
    fs::copy_file(testing::accessFile(fixture), path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
};

// Read flag by Message_ID.
std::map<std::string, int> readFlags(const std::string& path, const std::string& table) {
  const auto dbOwned = testing::openStore(path);
  Database& db = *dbOwned;
  std::map<std::string, int> out;
  EXPECT_TRUE(db.scan(table, {"Message_ID", "Read"}, [&](const ScannedRecord& r) {
                  out[std::string(r.text(0))] = r.yesNo(1);
                  return true;
                }).ok());
  return out;
}

std::vector<std::int64_t> ids(const Database& db, const std::string& table) {
  std::vector<std::int64_t> out;
  EXPECT_TRUE(db.scan(table, {"ID"}, [&](const ScannedRecord& r) {
                  out.push_back(r.recordId());
                  return true;
                }).ok());
  return out;
}

TEST(JetWriter, ReadFlagsChangeOneBitEachAndTheOldStoreIsKept) {
  Store s;
  const std::string before = testing::readBytes(s.path);
  EXPECT_FALSE(isReadOnlyStore(s.path));
  const auto flags = readFlags(s.path, "Mail");
  {
    const auto dbOwned = testing::openStore(s.path);
    Database& db = *dbOwned;
    const auto records = ids(db, "Mail");
    ASSERT_GE(records.size(), 10u);
    const auto t = testing::orThrow(Transaction::begin(db));
    const auto w = testing::orThrow(FieldWriter::open(db, "Mail", "Read"));
    std::map<std::int64_t, int> old;
    EXPECT_TRUE(db.scan("Mail", {"Read"}, [&](const ScannedRecord& r) {
                    old[r.recordId()] = r.yesNo(0);
                    return true;
                  }).ok());
    for (std::size_t i = 0; i < records.size(); i += 3)
      EXPECT_TRUE(w->set(records[i], std::int64_t{1 - old[records[i]]}).ok());
    EXPECT_TRUE(t->commit().ok());
  }
  const std::string after = testing::readBytes(s.path);
  ASSERT_EQ(after.size(), before.size());
  std::size_t bitsChanged = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto x = static_cast<unsigned char>(after[i] ^ before[i]);
    bitsChanged += static_cast<std::size_t>(std::popcount(x));
  }
  const auto now = readFlags(s.path, "Mail");
  std::size_t flipped = 0;
  for (const auto& [id, v] : flags) flipped += now.at(id) != v;
  EXPECT_EQ(bitsChanged, flipped);  // one bit for each flag, nothing else
  EXPECT_GE(flipped, 4u);
  EXPECT_EQ(testing::readBytes(s.dir.file("merrow.bak")), before);
  EXPECT_FALSE(fs::exists(s.dir.file("merrow.new")));
  EXPECT_EQ(jetCheckProblems(s.path), "");
}

TEST(JetWriter, NothingChangesWithoutACommitOrWhenTheReaderHasTheStoreOpen) {
  Store s;
  const std::string before = testing::readBytes(s.path);
  {
    const auto dbOwned = testing::openStore(s.path);
    Database& db = *dbOwned;
    const auto records = ids(db, "Mail");
    const auto t = testing::orThrow(Transaction::begin(db));
    const auto w = testing::orThrow(FieldWriter::open(db, "Mail", "Read"));
    EXPECT_TRUE(w->set(records[0], std::int64_t{1}).ok());
  }  // rolled back
  EXPECT_EQ(testing::readBytes(s.path), before);
  EXPECT_FALSE(fs::exists(s.dir.file("merrow.bak")));

  testing::writeBytes(s.dir.file("MERROW.LDB"), "lock");
  EXPECT_TRUE(isReadOnlyStore(s.path));
  EXPECT_NE(readOnlyStoreText(s.path).find("close the offline reader first"), std::string::npos);
  const auto dbOwned = testing::openStore(s.path);
  Database& db = *dbOwned;
  try {
    const auto t = testing::orThrow(Transaction::begin(db));
    ADD_FAILURE() << "a transaction began while the reader had the store open";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::Locked);
  }
  EXPECT_EQ(testing::readBytes(s.path), before);
}

struct Reply {
  std::string to, subject, message;
};

void addReplies(const std::string& path, const std::vector<Reply>& replies) {
  const auto dbOwned = testing::openStore(path);
  Database& db = *dbOwned;
  const auto t = testing::orThrow(Transaction::begin(db));
  const auto ins = testing::orThrow(RecordInserter::open(
      db, kOutgoing,
      {"To", "Subject", "Message", "From", "Date", "References", "Filename", "Mail", "Keep"}));
  for (const auto& r : replies)
    EXPECT_TRUE(ins->add({r.to, r.subject, r.message, std::string("From: me@merrow.example\r\n"),
                          std::string("Message-ID: <20270101120000.1@merrow.example>\r\n"),
                          std::string("-"), std::string("\\"), std::int64_t{1}, std::int64_t{0}})
                    .ok());
  EXPECT_TRUE(t->commit().ok());
}

std::vector<std::vector<std::string>> outgoing(const std::string& path) {
  const auto dbOwned = testing::openStore(path);
  Database& db = *dbOwned;
  std::vector<std::vector<std::string>> out;
  EXPECT_TRUE(db.scan(kOutgoing, {"ID", "To", "Subject", "Message", "Mail", "Keep"},
                      [&](const ScannedRecord& r) {
                        out.push_back({std::string(r.text(0)), std::string(r.text(1)),
                                       std::string(r.text(2)), std::string(r.text(3)),
                                       std::to_string(r.yesNo(4)), std::to_string(r.yesNo(5))});
                        return true;
                      })
                  .ok());
  return out;
}

TEST(JetWriter, OutgoingRecordsOfEverySizeAreAddedWithTheirAutoNumber) {
  Store s;
  // In the row, on one long-value page, on a chain of them.
  const std::string cp1252 = testing::cp1252Characters();
  const std::vector<Reply> replies = {
      {"To: a@x\r\n", "Short", "Hi.\r\n"},
      {"To: b@x\r\n", "Middle " + cp1252, std::string(1500, 'm') + cp1252},
      {"To: c@x\r\n", "Long", testing::longMemoBody()},
      {"To: d@x\r\n", "", ""},
  };
  addReplies(s.path, replies);
  auto got = outgoing(s.path);
  ASSERT_EQ(got.size(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(got[i][0], std::to_string(i + 1));
    EXPECT_EQ(got[i][1], replies[i].to);
    EXPECT_EQ(got[i][2], replies[i].subject);
    EXPECT_EQ(got[i][3], replies[i].message) << i;
    EXPECT_EQ(got[i][4], "1");
    EXPECT_EQ(got[i][5], "0");
  }
  EXPECT_EQ(jetCheckProblems(s.path), "");
  // A second load goes on numbering after the first.
  addReplies(s.path, {{"To: e@x\r\n", "Again", "More.\r\n"}});
  got = outgoing(s.path);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4][0], "5");
  EXPECT_EQ(jetCheckProblems(s.path), "");
}

// The pages of the file that the database's page map (page 1, row 0: an
// inline map of free pages) counts as free: in its window with the bit set,
// or past its window (as Jackcess reads it; the window follows the end of a
// growing file, and the pages below it are in use).
std::vector<std::size_t> pagesCountedFree(const std::string& bytes) {
  const auto at = [&](std::size_t i) { return std::size_t{static_cast<unsigned char>(bytes[i])}; };
  const std::size_t page = 4096, rowEnd = 2 * page;
  const std::size_t rowStart = page + ((at(page + 14) | at(page + 15) << 8) & 0x1fff);
  std::vector<std::size_t> free;
  if (at(rowStart) != 0) return {static_cast<std::size_t>(-1)};  // not an inline map
  const std::size_t start = at(rowStart + 1) | at(rowStart + 2) << 8 | at(rowStart + 3) << 16;
  const std::size_t bits = (rowEnd - rowStart - 5) * 8;
  for (std::size_t p = 3; p < bytes.size() / page; ++p) {
    if (p < start) continue;
    if (p - start >= bits || (at(rowStart + 5 + (p - start) / 8) >> ((p - start) % 8) & 1))
      free.push_back(p);
  }
  return free;
}

// Thousands of replies: new data and long-value pages, the primary key's
// root leaf split and its tail leaf moved into the index again and again.
TEST(JetWriter, ThousandsOfRepliesFillNewPagesAndSplitThePrimaryKey) {
  Store s;
  std::vector<Reply> replies;
  for (int i = 0; i < 2500; ++i)
    replies.push_back({"To: n" + std::to_string(i) + "@x\r\n", "Reply " + std::to_string(i),
                       std::string(static_cast<std::size_t>(40 + i * 7 % 900), 'r')});
  const auto size = fs::file_size(s.path);
  addReplies(s.path, replies);
  EXPECT_GT(fs::file_size(s.path), size);
  const auto got = outgoing(s.path);
  ASSERT_EQ(got.size(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(got[i][3], replies[i].message);
  EXPECT_EQ(jetCheckProblems(s.path), "");
  addReplies(s.path, std::vector<Reply>(700, Reply{"To: z@x\r\n", "Later", "x"}));
  EXPECT_EQ(outgoing(s.path).size(), 3200u);
  EXPECT_EQ(jetCheckProblems(s.path), "");
  // Every page the file grew by is in use in the database's map, which moved
  // past its first 512 pages to say so.
  const std::string bytes = testing::readBytes(s.path);
  EXPECT_GT(bytes.size() / 4096, 512u);
  EXPECT_EQ(pagesCountedFree(bytes), std::vector<std::size_t>{});
}

// The index node pages (type 3) of the file.
std::size_t nodePages(const std::string& bytes) {
  std::size_t n = 0;
  for (std::size_t at = 0; at + 4096 <= bytes.size(); at += 4096) n += bytes[at] == 0x03;
  return n;
}

// So many replies that the primary key's root node page fills: the tree
// gains a level (the root over two node pages, each over leaves), and the
// loads after that go on at the end of its new tail. The same loads into the
// SQLite form give the same records, as MerPsion and Jackcess read them.
TEST(JetWriter, ALoadThatFillsTheRootNodePageGivesThePrimaryKeyALevel) {
  Store s;
  TempDir sqliteDir;
  storemaker::writeStore(sqliteDir.path(), testing::kAccessFixtures[1].contents());
  const std::string sqlite = sqliteDir.file("merrow.mdb");
  const auto load = [&](int from, int count) {
    for (const std::string& path : {s.path, sqlite}) {
      const auto dbOwned = testing::openStore(path);
      Database& db = *dbOwned;
      const auto t = testing::orThrow(Transaction::begin(db));
      const auto ins =
          testing::orThrow(RecordInserter::open(db, kOutgoing, {"Subject", "Mail", "Keep"}));
      for (int i = from; i < from + count; ++i)
        EXPECT_TRUE(ins->add({std::to_string(i), std::int64_t{i % 2}, std::int64_t{0}}).ok());
      EXPECT_TRUE(t->commit().ok());
    }
  };
  const std::size_t before = nodePages(testing::readBytes(s.path));
  load(0, 240000);
  EXPECT_GE(nodePages(testing::readBytes(s.path)), before + 3);
  load(240000, 5000);
  EXPECT_EQ(jetCheckProblems(s.path), "");
  const auto got = outgoing(s.path);
  ASSERT_EQ(got.size(), 245000u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i][0], std::to_string(i + 1));
    ASSERT_EQ(got[i][2], std::to_string(i));
  }
  EXPECT_EQ(got, outgoing(sqlite));
  const std::string back = s.dir.file("back.sqlite");
  if (testing::jetToSqlite(s.path, back)) {
    EXPECT_EQ(outgoing(back), got);
  }
}

// The bits that differ between two files of the same size.
std::size_t bitsChangedBetween(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    n += static_cast<std::size_t>(std::popcount(static_cast<unsigned char>(a[i] ^ b[i])));
  return n;
}

// layouts.mdb: deleted records, records moved to other pages, Outgoing
// records already there (one with a body over 64 KB).
TEST(JetWriter, DeletedAndMovedRecordsOfARealStore) {
  Store s("layouts.mdb");
  const std::string before = testing::readBytes(s.path);
  const std::vector<std::string> tables = {"Mail", "merrow:announce", "merrow:chat"};
  std::size_t flipped = 0;
  {
    const auto dbOwned = testing::openStore(s.path);
    Database& db = *dbOwned;
    const auto t = testing::orThrow(Transaction::begin(db));
    for (const auto& table : tables) {
      std::vector<std::pair<std::int64_t, int>> all;
      EXPECT_TRUE(db.scan(table, {"Read"}, [&](const ScannedRecord& r) {
                      all.emplace_back(r.recordId(), r.yesNo(0));
                      return true;
                    }).ok());
      const auto w = testing::orThrow(FieldWriter::open(db, table, "Read"));
      for (const auto& [id, v] : all) EXPECT_TRUE(w->set(id, std::int64_t{1 - v}).ok());
      flipped += all.size();
    }
    EXPECT_TRUE(t->commit().ok());
  }
  const std::string after = testing::readBytes(s.path);
  // One bit for each record, every one of them flipped: no deleted row and
  // no other byte was touched.
  EXPECT_EQ(bitsChangedBetween(before, after), flipped);
  const std::string old = s.dir.file("merrow.bak");
  for (const auto& table : tables) {
    const auto was = readFlags(old, table), now = readFlags(s.path, table);
    ASSERT_EQ(now.size(), was.size());
    for (const auto& [id, v] : was) EXPECT_EQ(now.at(id), 1 - v) << table << " " << id;
  }
  EXPECT_EQ(jetCheckProblems(s.path), "");

  const auto existing = outgoing(s.path);
  ASSERT_EQ(existing.size(), 21u);
  addReplies(s.path, std::vector<Reply>(30, Reply{"To: y@x\r\n", "After", "body\r\n"}));
  const auto got = outgoing(s.path);
  ASSERT_EQ(got.size(), 51u);
  EXPECT_TRUE(std::equal(existing.begin(), existing.end(), got.begin()));
  EXPECT_EQ(got.back()[0], "51");
  EXPECT_EQ(jetCheckProblems(s.path), "");
}

// indexed.mdb: an index on Outgoing's Subject and one on Mail's Read.
TEST(JetWriter, WhatTheWriterDoesNotKeepIsRefusedBeforeAnythingChanges) {
  Store s("indexed.mdb");
  const std::string before = testing::readBytes(s.path);
  const auto dbOwned = testing::openStore(s.path);
  Database& db = *dbOwned;
  const auto refusal = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const StoreError& e) {
      EXPECT_EQ(e.kind(), StoreError::Kind::ReadOnly);
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(refusal([&] { (void)testing::orThrow(FieldWriter::open(db, "Mail", "Read")); }),
            "The message store " + s.path +
                " cannot take this change, because its table \"Mail\" keeps \"Read\" inside an "
                "index; nothing was changed.");
  EXPECT_EQ(refusal([&] {
              (void)testing::orThrow(RecordInserter::open(db, kOutgoing, {"To", "Subject"}));
            }),
            "The message store " + s.path +
                " cannot take this change, because its table \"Outgoing\" has an index on "
                "\"Subject\", and MerPsion keeps only the index of the AutoNumber primary key; "
                "nothing was changed.");
  EXPECT_EQ(testing::readBytes(s.path), before);
  EXPECT_FALSE(fs::exists(s.dir.file("merrow.bak")));
  // The other tables take their read marks.
  const auto t = testing::orThrow(Transaction::begin(db));
  const auto w = testing::orThrow(FieldWriter::open(db, "merrow:chat", "Read"));
  EXPECT_TRUE(w->set(ids(db, "merrow:chat").front(), std::int64_t{1}).ok());
  EXPECT_TRUE(t->commit().ok());
  EXPECT_EQ(jetCheckProblems(s.path), "");
}

// Files MerPsion reads and never writes, judged by their first page.
TEST(JetWriter, FilesThatAreNeverWritten) {
  const struct {
    std::size_t offset;
    std::uint8_t flip;
    const char* reason;
  } cases[] = {
      {0x14, 0x01, "it is an Access 97 (JET 3) file, which MerPsion reads but does not write"},
      {0x3e, 0x10, "it is encoded"},
      {0x42, 0x04, "it has a database password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Store s;
    std::string bytes = testing::readBytes(s.path);
    bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ c.flip);
    testing::writeBytes(s.path, bytes);
    EXPECT_TRUE(isReadOnlyStore(s.path));
    EXPECT_EQ(readOnlyStoreText(s.path), "The message store " + s.path +
                                             " cannot take replies or read marks, because " +
                                             c.reason + "; nothing was changed.");
    EXPECT_EQ(testing::readBytes(s.path), bytes);
  }
}

// The copy's check of a data page the writer set Yes/No values on: only the
// bits of its rows' null masks may differ, a deleted row's too (where a moved
// record lies now), never a byte of the rows' values, the offsets or the
// header.
TEST(JetWriter, TheCheckOfACopyLetsOnlyNullMasksChangeOnAPage) {
  std::vector<std::uint8_t> page(detail::kJetPageSize, 0);
  const auto put16 = [&](std::size_t at, unsigned v) {
    page[at] = static_cast<std::uint8_t>(v);
    page[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  page[0] = 0x01;
  page[1] = 0x01;
  put16(2, 3890 - 20);       // free space
  page[4] = 10;              // its table's definition page
  put16(12, 3);              // rows
  put16(14, 4000);           // a live row of 10 columns, [4000, 4096)
  put16(16, 3900 | 0x8000);  // a deleted one, [3900, 4000)
  put16(18, 3890 | 0x4000);  // one saying where a moved record lies, [3890, 3900)
  put16(4000, 10);
  put16(3900, 10);
  put16(3890, 10);
  for (std::size_t i = 4002; i < 4094; ++i) page[i] = static_cast<std::uint8_t>(i);
  const std::set<std::uint32_t> all{0, 1, 2};
  const struct {
    const char* what;
    std::size_t at;
    std::set<std::uint32_t> set;  // the rows whose values were set
    bool allowed;
  } cases[] = {
      {"a Yes/No value of a live row", 4095, all, true},
      {"a Yes/No value of a deleted row", 3999, all, true},
      {"a Yes/No value of a row whose values were not set", 4095, {1}, false},
      {"a value of a row", 4010, all, false},
      {"the column count of a row", 4000, all, false},
      {"where a moved record lies", 3899, all, false},
      {"a row's offset", 14, all, false},
      {"the row count", 12, all, false},
      {"the free space", 2, all, false},
      {"the table it belongs to", 4, all, false},
      {"between the offsets and the rows", 1000, all, false},
  };
  EXPECT_TRUE(detail::jetOnlyYesNoChanged(page, page, {}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto changed = page;
    changed[c.at] ^= 0x01;
    EXPECT_EQ(detail::jetOnlyYesNoChanged(page, changed, c.set), c.allowed);
  }
}

}  // namespace
}  // namespace merpsion::store
