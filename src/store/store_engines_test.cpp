// SPDX-License-Identifier: GPL-3.0-or-later
// Both engines on the same stores: the committed Access files of tests/data/jet
// and their SQLite forms written again here.
#include <gtest/gtest.h>

#include <stdexcept>

// GCC 12 at -O2 warns wrongly about short string concatenations here (its bug
// 105329); nothing overlaps.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <filesystem>

#include "store/cp1252.h"
#include "store/store.h"
#include "support/access_fixtures.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"

namespace merpsion::store {
namespace {

namespace fs = std::filesystem;
using testing::orThrow;
using testing::TempDir;

// Writes each fixture's SQLite form to $MERPSION_FIXTURE_OUT/NAME/, for
// tests/data/jet/make-files.
TEST(AccessFixtures, DISABLED_WriteSqliteForms) {
  const char* out = std::getenv("MERPSION_FIXTURE_OUT");
  // ASSERT leaves the test at once, because a null pointer must not reach the std::string built
  // from out below.
  ASSERT_TRUE(out);
  for (const auto& f : testing::kAccessFixtures)
    storemaker::writeStore(std::string(out) + "/" + fs::path(f.file).stem().string(), f.contents());
}

// A scan's failure thrown again as the StoreError it was, for kindOf.
StoreError::Kind kindOf(const std::function<void()>& f, std::string* text = nullptr) {
  try {
    f();
  } catch (const StoreError& e) {
    if (text) *text = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no StoreError";
  return StoreError::Kind::Failed;
}

// Everything a scan of every field gives, record by record (identities left
// out: they differ between the engines).
std::vector<std::string> everything(const Database& db, const std::string& table, bool unread) {
  const auto names = orThrow(db.fields(table));
  const std::vector<std::string_view> fields(names.begin(), names.end());
  std::vector<std::string> out;
  const auto visit = [&](const ScannedRecord& r) {
    std::string line;
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      const std::string_view name = fields[static_cast<std::size_t>(i)];
      if (name == "ID") continue;  // an AutoNumber in the Access file
      if (name == "Read" || name == "Mail" || name == "Keep")
        line += std::to_string(r.yesNo(i)) + "|";  // Access has no null Yes/No
      else
        line += (r.isNull(i) ? "<null>" : "") + std::string(r.text(i)) + "|";
    }
    out.push_back(line);
    return true;
  };
  orThrow(unread ? db.scanUnread(table, fields, visit) : db.scan(table, fields, visit));
  return out;
}

// Lays out one fixture twice under the same file name, so only the contents can decide which
// engine opens it. dir must stay the first member, since the initializers of the two paths use it.
struct BothForms {
  TempDir dir;
  std::string sqlite = dir.file("sqlite/merrow.mdb");
  std::string access = dir.file("access/merrow.mdb");
  explicit BothForms(const testing::AccessFixture& f) {
    testing::layOutBoth(f, dir.file("sqlite"), dir.file("access"));
  }
};

TEST(StoreEngines, AnAccessFileReadsAsItsSqliteForm) {
  MERPSION_OWN_JET_ENGINE_CASE();
  for (const auto& f : testing::kAccessFixtures) {
    SCOPED_TRACE(f.file);
    BothForms both(f);
    const auto sOwned = testing::openStore(both.sqlite), aOwned = testing::openStore(both.access);
    const Database &s = *sOwned, &a = *aOwned;
    EXPECT_FALSE(s.readOnly());
    EXPECT_FALSE(a.readOnly());
    ASSERT_EQ(a.tables().value(), s.tables().value());
    const std::vector<std::string> allTables = s.tables().value();
    for (const auto& table : allTables) {
      SCOPED_TRACE(table);
      ASSERT_EQ(a.fields(table).value(), s.fields(table).value());
      const bool messages = orThrow(s.hasField(table, "Read")) == FieldPresence::Present;
      // Null text, Yes/No values, cp1252 bytes, memo bodies: all of it.
      EXPECT_EQ(everything(a, table, false), everything(s, table, false));
      if (!messages) continue;
      EXPECT_EQ(everything(a, table, true), everything(s, table, true));
      const platform::Result<TableCounts> scount = s.countRecords(table),
                                          acount = a.countRecords(table);
      ASSERT_TRUE(scount.ok()) << scount.reason();
      ASSERT_TRUE(acount.ok()) << acount.reason();
      const TableCounts &sc = *scount, &ac = *acount;
      EXPECT_EQ(ac.records, sc.records);
      EXPECT_EQ(ac.unread, sc.unread);
    }
  }
}

// A choosing scan hands out the text fields of exactly the records its
// chooser took, in the engine's order, on both engines alike; what the
// chooser throws comes out of the scan, and the engine can scan again. Only
// the SQLite form may be read by further connections on other threads.
TEST(StoreEngines, AChoosingScanReadsTheTextsOfTheChosenOnly) {
  MERPSION_NEEDS_ACCESS_READER();
  const std::vector<std::string_view> index = {"Message_ID", "Read"};
  const std::vector<std::string_view> texts = {"Subject", "Mes1"};
  for (const auto& f : testing::kAccessFixtures) {
    SCOPED_TRACE(f.file);
    BothForms both(f);
    std::vector<std::string> seen[2];
    int form = 0;
    for (const auto* path : {&both.sqlite, &both.access}) {
      const auto dbOwned = testing::openStore(*path);
      const Database& db = *dbOwned;
      EXPECT_EQ(db.readsOnOneThread(), form == 1);
      const std::vector<std::string> allTables = db.tables().value();
      for (const auto& table : allTables) {
        if (orThrow(db.hasField(table, "Read")) == FieldPresence::Absent) continue;
        int records = 0;
        for (const bool unreadOnly : {true, false}) {
          // Every other record offered is chosen; the visit checks it is
          // the one just chosen and reads its texts.
          int offered = 0;
          std::int64_t chosen = -1;
          std::vector<std::string> lines;
          EXPECT_TRUE(db.scanChoosing(
                            unreadOnly, table, index, texts,
                            [&](const ScannedRecord& r) {
                              if (unreadOnly) {
                                EXPECT_EQ(r.yesNo(1), 0);
                              }
                              if (offered++ % 2 != 0) return false;
                              chosen = r.recordId();
                              lines.push_back(std::string(r.text(0)));
                              return true;
                            },
                            [&](const ScannedRecord& r) {
                              EXPECT_EQ(r.recordId(), chosen);
                              lines.back() +=
                                  " " + std::string(r.text(0)) + "|" + std::string(r.text(1));
                              return true;
                            })
                          .ok());
          EXPECT_EQ(lines.size(), static_cast<std::size_t>((offered + 1) / 2));
          records = offered;
          for (const auto& l : lines)
            seen[form].push_back(table + (unreadOnly ? " unread: " : " all: ") + l);
        }
        if (records == 0) continue;
        EXPECT_THROW((void)db.scanChoosing(
                         false, table, index, texts,
                         [](const ScannedRecord&) -> bool { throw std::runtime_error("no"); },
                         [](const ScannedRecord&) { return true; }),
                     std::runtime_error);
        int again = 0;
        EXPECT_TRUE(db.scanChoosing(
                          false, table, index, texts,
                          [&](const ScannedRecord&) { return ++again > 0; },
                          [](const ScannedRecord&) { return false; })
                        .ok());
        EXPECT_LE(again, 1);
      }
      ++form;
    }
    EXPECT_EQ(seen[1], seen[0]);
  }
}

TEST(StoreEngines, UnreadScanThenBodiesByIdentity) {
  MERPSION_NEEDS_ACCESS_READER();
  const std::vector<std::string_view> index = {"Message_ID", "Subject"};
  const std::vector<std::string_view> body = {"Mes1", "Mes2", "Mes3", "Mes4", "Mes5", "Mes6"};
  for (const auto& f : testing::kAccessFixtures) {
    SCOPED_TRACE(f.file);
    BothForms both(f);
    std::vector<std::string> seen[2];
    int form = 0;
    for (const auto* path : {&both.sqlite, &both.access}) {
      const auto dbOwned = testing::openStore(*path);
      const Database& db = *dbOwned;
      const std::vector<std::string> allTables = db.tables().value();
      for (const auto& table : allTables) {
        if (orThrow(db.hasField(table, "Read")) == FieldPresence::Absent) continue;
        // Bodies read during the scan's visit, and again after it by identity.
        const auto during = testing::orThrow(RecordReader::open(db, table, body));
        std::vector<std::pair<std::int64_t, std::string>> taken;
        EXPECT_TRUE(db.scanUnread(table, index, [&](const ScannedRecord& r) {
                        std::string line = std::string(r.text(0)) + " " + std::string(r.text(1));
                        EXPECT_EQ(during->read(r.recordId(),
                                               [&](const ScannedRecord& b) {
                                                 for (int i = 0; i < 6; ++i)
                                                   line += "|" + std::string(b.text(i));
                                               }),
                                  RecordPresence::Present);
                        taken.emplace_back(r.recordId(), line);
                        return true;
                      }).ok());
        const auto after = testing::orThrow(RecordReader::open(db, table, body));
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
          std::string again = it->second.substr(0, it->second.find('|'));
          ASSERT_EQ(after->read(it->first,
                                [&](const ScannedRecord& b) {
                                  for (int i = 0; i < 6; ++i) again += "|" + std::string(b.text(i));
                                }),
                    RecordPresence::Present);
          EXPECT_EQ(again, it->second);
        }
        for (const auto& t : taken) seen[form].push_back(table + ": " + t.second);
        EXPECT_EQ(after->read(-1, [](const ScannedRecord&) {}), RecordPresence::Absent);
        EXPECT_EQ(after->read(std::int64_t{1} << 40, [](const ScannedRecord&) {}),
                  RecordPresence::Absent);
      }
      ++form;
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[1], seen[0]);
  }
}

TEST(StoreEngines, CursorsOnAnAccessFile) {
  MERPSION_NEEDS_ACCESS_READER();
  BothForms both(testing::kAccessFixtures[0]);
  RecordCursor c;
  c.setDatabasePath(both.access);
  c.setRecordSource("INI Info");
  orThrow(c.open());
  EXPECT_EQ(c.text("Data01"), "Zo\xeb M\xfcller");
  EXPECT_EQ(c.text("Data06"), "417");
  orThrow(c.moveNext());
  EXPECT_EQ(c.text("data01"), "keep=true");
  EXPECT_EQ(c.text("Data04"), "merrow.announce\r\nmerrow.chat\r\nmerrow.empty\r\nmerrow.gone\r\n");

  c.setRecordSource("merrow:announce");
  orThrow(c.open());
  EXPECT_EQ(c.text("Mes1"), testing::longMemoBody());  // over 64 KB, whole
  ASSERT_EQ(RecordPresence::Present, c.findFirst("<o'brien@x>"));
  EXPECT_EQ(c.text("Fren_name"), "O'Brien");
  const auto id = orThrow(c.recordId());
  EXPECT_EQ(RecordPresence::Absent, c.findFirst("<none@x>"));
  EXPECT_EQ(c.recordId(), id);  // stays put
  orThrow(c.moveNext());
  EXPECT_TRUE(c.atEnd());
  ASSERT_EQ(RecordPresence::Present, c.findFirst("<a2@x>"));
  EXPECT_EQ(c.yesNo("Read"), 1);
  orThrow(c.moveNext());
  EXPECT_EQ(c.text("Message_ID"), "<a3@x>");

  c.setRecordSource("Mail");
  orThrow(c.open());
  EXPECT_EQ(c.text("Subject"), "Caf\xe9 \x80 \x93quoted\x94");
  EXPECT_EQ(FieldValueKind::Value, c.valueKind("Subject"));
  orThrow(c.moveNext());
  EXPECT_EQ(FieldValueKind::Null, c.valueKind("Subject"));
  EXPECT_EQ(c.text("Subject"), "");
  EXPECT_EQ(c.yesNo("Read"), 0);  // null became No
  orThrow(c.moveNext());
  orThrow(c.moveNext());
  EXPECT_EQ(FieldValueKind::Value, c.valueKind("Mes3"));  // empty, not null
  EXPECT_EQ(c.text("Mes3"), "");

  c.setRecordSource("merrow:empty");
  orThrow(c.open());
  EXPECT_TRUE(c.atEnd());
  c.setRecordSource("merrow:gone");
  EXPECT_EQ(kindOf([&] { orThrow(c.open()); }), StoreError::Kind::NoTable);
}

TEST(StoreEngines, AnAccessFileTheReaderHasOpenIsNeverWritten) {
  MERPSION_NEEDS_ACCESS_READER();
  BothForms both(testing::kAccessFixtures[0]);
  const std::string before = testing::readBytes(both.access);
  EXPECT_FALSE(isReadOnlyStore(both.access));
  testing::writeBytes(both.dir.file("access/merrow.ldb"), std::string(64, '\0'));
  EXPECT_TRUE(isReadOnlyStore(both.access));
  EXPECT_FALSE(isReadOnlyStore(both.sqlite));
  EXPECT_FALSE(isReadOnlyStore(both.dir.file("missing.mdb")));
  EXPECT_EQ(readOnlyStoreText(both.access),
            "The message store " + both.access +
                " cannot take replies or read marks, because the offline reader has it open (its "
                "lock file lies beside it): close the offline reader first; nothing was changed.");
  RecordCursor c;
  c.setDatabasePath(both.access);
  c.setRecordSource("Mail");
  orThrow(c.open());
  std::string text;
  EXPECT_EQ(kindOf([&] { orThrow(c.editAndSave("Read", std::int64_t{1})); }, &text),
            StoreError::Kind::Locked);
  EXPECT_NE(text.find("close the offline reader first"), std::string::npos) << text;
  EXPECT_EQ(kindOf([&] { (void)orThrow(Transaction::begin(c.database())); }),
            StoreError::Kind::Locked);
  c.setRecordSource("Outgoing");
  orThrow(c.open());
  EXPECT_EQ(kindOf([&] {
              orThrow(c.addAndSave({{"To", std::string("To: x\r\n")}}));
            }),
            StoreError::Kind::Locked);
  c.close();
  EXPECT_EQ(testing::readBytes(both.access), before);
  EXPECT_FALSE(fs::exists(both.dir.file("access/merrow.bak")));
  EXPECT_FALSE(fs::exists(both.dir.file("access/merrow.new")));
}

// The offsets of the column kinds of each message table's definition in an
// Access file: where the fourteen 25-byte column entries of a message table
// (ID, Read, six Text fields, six Memo fields) begin.
std::vector<std::size_t> messageTableColumns(const std::string& bytes) {
  const unsigned char kinds[14] = {4, 1, 10, 10, 10, 10, 10, 10, 12, 12, 12, 12, 12, 12};
  std::vector<std::size_t> out;
  // Goes by whole 4096-byte pages; a shorter rest at the end is not searched.
  for (std::size_t page = 0; page + 4096 <= bytes.size(); page += 4096) {
    if (bytes[page] != 2) continue;
    // The fourteen entries take 14 * 25 = 350 bytes, and the bound keeps them inside the page.
    // Every offset is tried, and a match needs all fourteen kinds in order.
    for (std::size_t p = page; p + 14 * 25 < page + 4096; ++p) {
      bool all = true;
      for (std::size_t k = 0; k < 14 && all; ++k)
        all = static_cast<unsigned char>(bytes[p + k * 25]) == kinds[k];
      // Offsets are collected in file order, so the first belongs to the first message table in
      // the file, which the damage test expects to be Mail.
      if (all) out.push_back(p);
    }
  }
  return out;
}

TEST(StoreEngines, DamageIsReportedNeverCrashes) {
  MERPSION_OWN_JET_ENGINE_CASE();
  BothForms both(testing::kAccessFixtures[0]);
  const std::string good = testing::readBytes(both.access);
  const auto columns = messageTableColumns(good);
  ASSERT_GE(columns.size(), 3u);  // Mail, merrow:announce, merrow:chat, merrow:empty
  const auto readAll = [&](const std::string& bytes) {
    testing::writeBytes(both.access, bytes);
    const auto dbOwned = testing::openStore(both.access);
    const Database& db = *dbOwned;
    for (const auto& t : orThrow(db.tables())) everything(db, t, false);
  };
  std::string text;
  // Cut inside a page, cut at a page boundary, cut to almost nothing.
  for (const std::size_t size : {good.size() / 2 + 100, good.size() / 2 / 4096 * 4096,
                                 std::size_t{3 * 4096}, std::size_t{100}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(kindOf([&] { readAll(good.substr(0, size)); }, &text), StoreError::Kind::Damaged);
    EXPECT_NE(text.find(both.access), std::string::npos) << text;
  }
  // The first message table's definition page no longer one.
  std::string bad = good;
  bad[columns[0] / 4096 * 4096] = 1;
  EXPECT_EQ(kindOf([&] { readAll(bad); }, &text), StoreError::Kind::Damaged);
  EXPECT_NE(text.find("\"Mail\""), std::string::npos) << text;
  // The first message table's usage map made a list of map pages whose first
  // lies past the end of the file (libmdb itself reads the table as empty).
  bad = good;
  {
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(bad[i] & 0xff); };
    const std::size_t def = columns[0] / 4096 * 4096 + 55;
    const std::uint32_t map = at(def) | at(def + 1) << 8 | at(def + 2) << 16 | at(def + 3) << 24;
    const std::size_t page = std::size_t{map >> 8} * 4096, offset = page + 14 + 2 * (map & 0xff);
    const std::size_t row = page + ((at(offset) | at(offset + 1) << 8) & 0x1fff);
    bad.replace(row, 5, std::string("\x01\xff\xff\xff\x00", 5));
  }
  EXPECT_EQ(kindOf([&] { readAll(bad); }, &text), StoreError::Kind::Damaged);
  EXPECT_NE(text.find("\"Mail\" continues past the end of the file"), std::string::npos) << text;
  // Subject made a Date/Time field.
  bad = good;
  bad[columns[0] + 3 * 25] = 8;
  testing::writeBytes(both.access, bad);
  const auto dbOwned = testing::openStore(both.access);
  const Database& db = *dbOwned;
  EXPECT_EQ(
      kindOf(
          [&] { orThrow(db.scan("Mail", {"Subject"}, [](const ScannedRecord&) { return true; })); },
          &text),
      StoreError::Kind::Failed);
  EXPECT_NE(text.find("\"Subject\" is of the kind Date/Time"), std::string::npos) << text;
  RecordCursor c;
  c.setDatabasePath(both.access);
  c.setRecordSource("Mail");
  orThrow(c.open());
  EXPECT_EQ(c.text("Message_ID"), "<m1@x>");  // the other fields still read
  EXPECT_EQ(kindOf([&] { orThrow(c.text("Subject")); }), StoreError::Kind::Failed);
}

TEST(StoreFiles, NotAStoreLockFileAndLetterCase) {
  MERPSION_NEEDS_ACCESS_READER();
  TempDir dir;
  testing::writeBytes(dir.file("merrow.mdb"), "");  // opens as an empty SQLite database
  std::string text;
  EXPECT_EQ(kindOf([&] { (void)testing::openStore(dir.file("merrow.mdb")); }, &text),
            StoreError::Kind::NotAStore);
  EXPECT_EQ(text, "The message store " + dir.file("merrow.mdb") +
                      " is not a message store: it holds none of the offline reader's tables "
                      "(\"INI Info\", \"Mail\", \"Outgoing\").");
  testing::writeBytes(dir.file("new.mdb"),
                      std::string("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00", 24) +
                          std::string(4096, '\0'));
  EXPECT_EQ(kindOf([&] { (void)testing::openStore(dir.file("new.mdb")); }),
            StoreError::Kind::NotAStore);
  EXPECT_TRUE(isReadOnlyStore(dir.file("new.mdb")));

  fs::remove(dir.file("merrow.mdb"));
  fs::copy_file(testing::accessFile("edge.mdb"), dir.file("MERROW.MDB"));
  EXPECT_EQ(testing::openStore(dir.file("merrow.mdb"))->hasTable("mail").value(),
            TablePresence::Present);
  EXPECT_FALSE(isReadOnlyStore(dir.file("merrow.mdb")));
  EXPECT_FALSE(readerLockNotice(dir.file("merrow.mdb")));
  testing::writeBytes(dir.file("MERROW.LDB"), std::string(64, '\0'));
  EXPECT_TRUE(isReadOnlyStore(dir.file("merrow.mdb")));  // the reader has it open
  EXPECT_EQ(readerLockNotice(dir.file("merrow.mdb")),
            "   The offline reader seems to be running (MERROW.LDB lies beside the store): the "
            "export may miss its latest changes.");
}

TEST(Cp1252, OneCharacterForOne) {
  EXPECT_EQ(utf8ToCp1252("plain ASCII\r\n"), "plain ASCII\r\n");
  // From U+00A0 to U+00FF the byte equals the code point, so the two bytes C3 A9 (U+00E9) become
  // the single byte E9.
  EXPECT_EQ(utf8ToCp1252("caf\xc3\xa9 \xc3\xbf \xc2\xa0"), "caf\xe9 \xff \xa0");
  // The table of 0x80 to 0x9F: euro, curly quotes, dashes, S and Z with caron, Y diaeresis.
  EXPECT_EQ(utf8ToCp1252("\xe2\x82\xac\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\x93\xe2\x80\x94\xc5\xa0"
                         "\xc5\xbd\xc5\xb8\xe2\x84\xa2"),
            "\x80\x93\x94\x96\x97\x8a\x8e\x9f\x99");
  // U+0081 and U+009D keep their values, but U+0080 becomes "?" because the byte 0x80 already
  // stands for the euro sign.
  EXPECT_EQ(utf8ToCp1252("\xc2\x81\xc2\x9d\xc2\x80"), "\x81\x9d?");  // C1 as Windows has them
  // Characters Windows-1252 lacks: one "?" each, a four-byte one included.
  EXPECT_EQ(utf8ToCp1252("\xce\xa9\xe4\xb8\xad\xf0\x9f\x98\x80!"),
            "?"
            "?"
            "?!");
  // Bytes that are no character.
  EXPECT_EQ(utf8ToCp1252("a\xff"
                         "b\xc3"),
            "a?b?");
  // ED A0 80 has the shape of a three-byte character but encodes a surrogate, and gives one "?".
  // C0 can begin no valid character, so C0 and AF give one each.
  EXPECT_EQ(utf8ToCp1252("\xed\xa0\x80x\xc0\xafy"), "?x??y");
}

// The text of both Access formats, byte for byte: JET 3's Windows-1252 as it
// is, and JET 4's Unicode written and read back.
TEST(Cp1252, TheFiveUndefinedBytesCrossBothFormats) {
  const struct {
    const char* bytes;
    const char* utf16;  // as a JET 4 file keeps them
  } cases[] = {
      {"\x81", "\x81\x00"},
      {"\x8d\x8f", "\x8d\x00\x8f\x00"},
      {"\x90x\x9d", "\x90\x00x\x00\x9d\x00"},
      {"\x80\x9f", "\xac\x20\x78\x01"},  // the euro sign, Y with diaeresis
  };
  for (const auto& c : cases) {
    const std::string bytes(c.bytes);
    std::string jet3;
    appendJet3Text(jet3, bytes);
    EXPECT_EQ(jet3, bytes);
    const std::string utf16 = cp1252ToUtf16le(bytes);
    EXPECT_EQ(utf16, std::string(c.utf16, bytes.size() * 2));
    std::string utf8;  // as libmdb gives JET 4 text out
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
      const unsigned u =
          static_cast<unsigned char>(utf16[i]) | static_cast<unsigned char>(utf16[i + 1]) << 8;
      if (u < 0x80) {
        utf8.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        utf8.push_back(static_cast<char>(0xc0 | u >> 6));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3f)));
      } else {
        utf8.push_back(static_cast<char>(0xe0 | u >> 12));
        utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3f)));
      }
    }
    EXPECT_EQ(utf8ToCp1252(utf8), bytes);
  }
}

}  // namespace
}  // namespace merpsion::store
