// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/store_maker.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace merpsion::storemaker {
namespace {

namespace fs = std::filesystem;
using merpsion::testing::readBytes;
using merpsion::testing::TempDir;

// Mes1 of a long message is compared with this whole text, and only then is Mes2 taken as a file
// name. If the maker's marker differs by one character, the demo test treats the message as an
// ordinary body and its count of long messages stays at zero.
const std::string kTooLong = "This message was too long for the database";

// One stored value with its SQLite type, so that NULL, "" and 0 stay apart.
struct Cell {
  // Holds the code that sqlite3_column_type returns. The default makes a plain Cell{} equal to a
  // stored NULL.
  int type = SQLITE_NULL;
  // Integers are kept as decimal text, so num(-1) and text("-1") have the same bytes and differ by
  // type alone.
  std::string bytes;
  bool operator==(const Cell&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Cell.
// Text is printed quoted and NULL bare, which keeps a stored "NULL" apart from a real one in a
// failure message.
void PrintTo(const Cell& c, std::ostream* os) {
  if (c.type == SQLITE_NULL)
    *os << "NULL";
  else if (c.type == SQLITE_INTEGER)
    *os << c.bytes;
  else
    *os << ::testing::PrintToString(c.bytes);
}

Cell null() {
  return {};
}
Cell num(std::int64_t v) {
  return {SQLITE_INTEGER, std::to_string(v)};
}
Cell text(const std::string& s) {
  return {SQLITE_TEXT, s};
}
// Applies the store's rule for optional fields: nullopt becomes NULL, while an empty string that
// is present stays an empty text.
Cell cell(const std::optional<std::string>& s) {
  return s ? text(*s) : null();
}
Cell cell(const std::optional<std::int64_t>& v) {
  return v ? num(*v) : null();
}

using Rows = std::vector<std::vector<Cell>>;

// Serves both for tables read from a file and for the pretend tables of flatten. Those from
// flatten have no column names, so they compare equal only with other flattened ones.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  Rows rows;
  bool operator==(const Table&) const = default;
};

// Prints just the name and the row count, so a mismatch in a demo store of 3000 messages does not
// flood the test log.
void PrintTo(const Table& t, std::ostream* os) {
  *os << t.name << " (" << t.rows.size() << " rows)";
}

// Every table of the file, in creation order, with its rows in rowid order.
std::vector<Table> readDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  std::vector<Table> tables;
  // Opening read-only makes a missing file an error instead of creating an empty database, so a
  // store that was never written cannot pass for an empty one.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    // SQLite usually hands out a handle even when opening fails, and it has to be closed. Closing
    // a null handle does nothing.
    sqlite3_close(db);
    return tables;
  }
  // Runs one statement and calls onRow for each row. The callback reads columns from the live
  // statement, so it must copy what it wants to keep before it returns.
  auto query = [&](const std::string& sql, auto&& onRow) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      // A failed prepare leaves st null, so there is nothing to finalize on this way out.
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) onRow(st);
    sqlite3_finalize(st);
  };
  // The list of names is complete before any table is read. That matters because the loop below
  // holds references into tables, which a later push_back could invalidate.
  query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid",
        [&](sqlite3_stmt* st) {
          tables.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), {}, {}});
        });
  for (auto& t : tables) {
    std::string quoted = "\"";
    // A quote inside a name is doubled, as SQL wants it: odd "name" becomes "odd ""name""". Names
    // such as merrow:help:hardware need the outer quotes too, because of the colons.
    for (char c : t.name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    query("SELECT * FROM " + quoted + " ORDER BY rowid", [&](sqlite3_stmt* st) {
      const int n = sqlite3_column_count(st);
      // Names are taken once, from the first row; a table without rows gets them from the schema
      // further down.
      if (t.columns.empty())
        for (int i = 0; i < n; ++i) t.columns.push_back(sqlite3_column_name(st, i));
      std::vector<Cell> row;
      for (int i = 0; i < n; ++i) {
        // The type is asked for before the value is fetched, because a fetch may convert the value
        // and leave its type undefined.
        const int type = sqlite3_column_type(st, i);
        if (type == SQLITE_INTEGER) {
          row.push_back(num(sqlite3_column_int64(st, i)));
        } else if (type == SQLITE_NULL) {
          row.push_back(null());
        } else {
          // Reading text as a blob gives the stored bytes without conversion, so cp1252 bytes
          // survive, and the length comes from SQLite instead of a terminating zero. A blob of no
          // length comes back as a null pointer, which must not reach std::string.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
          row.push_back({type, std::string(p ? p : "",
                                           static_cast<std::size_t>(sqlite3_column_bytes(st, i)))});
        }
      }
      t.rows.push_back(std::move(row));
    });
    if (t.columns.empty())  // an empty table: take the names from the schema
      query("PRAGMA table_info(" + quoted + ")", [&](sqlite3_stmt* st) {
        // Column 1 of a table_info row is the column's name; column 0 is its position.
        t.columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      });
  }
  sqlite3_close(db);
  return tables;
}

// Every file below dir except the store itself, by relative path, with content.
std::map<std::string, std::string> filesBeside(const std::string& dir) {
  std::map<std::string, std::string> files;
  // The map sorts by path, so the order in which the directory is walked does not matter, and
  // generic_string gives "/" on every platform.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "merrow.mdb")
      files[fs::relative(e.path(), dir).generic_string()] = readBytes(e.path().string());
  return files;
}

// The whole StoreContents as plain comparable values.
std::vector<Table> flatten(const StoreContents& contents) {
  // The content structs have no operator== of their own, so they are turned into tables, which do.
  // The result holds "INI Info" at index 0, "Mail" at 1 and the first group at 2, then the long
  // files and the Outgoing flag at the end.
  std::vector<Table> out;
  Table ini{"INI Info", {}, {}};
  for (const auto& r : contents.iniInfo) {
    std::vector<Cell> row;
    for (const auto& v : r) row.push_back(cell(v));
    ini.rows.push_back(row);
  }
  out.push_back(ini);
  for (const auto& t : contents.tables) {
    Table flat{t.name, {}, {}};
    for (const auto& m : t.messages) {
      // There is no ID cell here, so Org_grp is at index 1, Subject at 2 and Date at 4, each one
      // lower than in a row read from the file.
      std::vector<Cell> row{cell(m.read), cell(m.orgGrp), cell(m.subject), cell(m.messageId),
                            cell(m.date), cell(m.from),   cell(m.frenName)};
      for (const auto& p : m.mes) row.push_back(cell(p));
      flat.rows.push_back(row);
    }
    out.push_back(flat);
  }
  Table files{"long files", {}, {}};
  for (const auto& [rel, content] : contents.longFiles)
    files.rows.push_back({text(rel), text(content)});
  out.push_back(files);
  // The flag is put into a table name so that two stores differing only in withOutgoing compare as
  // different.
  out.push_back({contents.withOutgoing ? "Outgoing" : "no Outgoing", {}, {}});
  return out;
}

const std::vector<std::string> kMessageColumns = {
    "ID",        "Read", "Org_grp", "Subject", "Message_ID", "Date", "From",
    "Fren_name", "Mes1", "Mes2",    "Mes3",    "Mes4",       "Mes5", "Mes6"};

TEST(WriteStore, WritesEveryFixtureValueBackExactly) {
  TempDir dir;
  StoreContents contents;
  contents.iniInfo = iniRecords("Ren\xE9 Test", "renee@example.fr", "123", "KEEP=TRUE",
                                {"merrow.help.hardware", "comp.lang.c++"});
  // This is Data03, which iniRecords leaves as NULL here in the neighbouring fields Data04 and
  // Data05.
  contents.iniInfo[0][2] = "";  // an empty text is not NULL

  MessageRecord full;
  full.read = -1;
  full.orgGrp = "";
  // A hex escape swallows every hex digit that follows it, so the next character must not be 0-9
  // or a-f. The "m" after \x93 ends the escape; an "e" there would not.
  full.subject = "Caf\xE9 \x93menu\x94 \xA3";
  full.messageId = "<o'brien.1@merrow.example>";
  full.date = "Wed, 21 Oct 1998 14:05:33 +0100";
  full.from = "Bob Smith <bob@example.com>";
  full.frenName = "Bob Smith";
  // Puts each kind of piece side by side: text with a line break, the "-" filler, an empty text,
  // NULL and cp1252 letters. Each must come back as itself.
  full.mes = {"line one\r\nline two", "-", "", std::nullopt, "\xC9t\xE9", "-"};
  MessageRecord nulls;  // every field NULL, Read included
  // Needed because read defaults to 0, unlike the other fields, which start as nullopt.
  nulls.read = std::nullopt;
  MessageRecord readByOther = full;
  // Any non-zero value means read, but the writer must keep 1 as 1 and not turn it into -1.
  readByOther.read = 1;
  MessageRecord news = full;
  news.orgGrp = "merrow.help.hardware";
  news.read = 0;

  // The last two tables cover a group without messages and a name that needs its quotes escaped.
  contents.tables = {{"Mail", {full, nulls, readByOther}},
                     {"merrow:help:hardware", {news}},
                     {"comp:lang:c++", {}},
                     {"odd \"name\"", {nulls}}};
  contents.longFiles = {{"\\LONGMSG\\00000042.TXT", "First line\r\n\xE9t\xE9 \xA3\r\n"}};
  writeStore(dir.path(), contents);

  const auto tables = readDatabase(dir.file("merrow.mdb"));
  std::vector<std::string> names;
  for (const auto& t : tables) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"INI Info", "Mail", "merrow:help:hardware",
                                             "comp:lang:c++", "odd \"name\"", "Outgoing"}));
  // An assertion that stops the test, since the indexes up to tables[5] below rely on it.
  ASSERT_EQ(tables.size(), 6u);

  const Table& ini = tables[0];
  EXPECT_EQ(ini.columns.front(), "ID");
  EXPECT_EQ(ini.columns.back(), "Data10");
  ASSERT_EQ(ini.rows.size(), 2u);
  // Index 0 is the ID, so Data01 is at 1 and the Message-ID number, Data06, at 6.
  EXPECT_EQ(ini.rows[0],
            (std::vector<Cell>{num(1), text("Ren\xE9 Test"), text("renee@example.fr"), text(""),
                               null(), null(), text("123"), null(), null(), null(), null()}));
  EXPECT_EQ(ini.rows[1][1], text("KEEP=TRUE"));
  EXPECT_EQ(ini.rows[1][4], text("merrow.help.hardware\r\ncomp.lang.c++\r\n"));

  // Twelve cells, from Org_grp to Mes6. ID and Read are left out because they vary between the
  // rows that share this content.
  const std::vector<Cell> fullRow{text(""),
                                  text("Caf\xE9 \x93menu\x94 \xA3"),
                                  text("<o'brien.1@merrow.example>"),
                                  text("Wed, 21 Oct 1998 14:05:33 +0100"),
                                  text("Bob Smith <bob@example.com>"),
                                  text("Bob Smith"),
                                  text("line one\r\nline two"),
                                  text("-"),
                                  text(""),
                                  null(),
                                  text("\xC9t\xE9"),
                                  text("-")};
  // Puts ID and Read in front of the twelve shared cells, which gives the fourteen of
  // kMessageColumns.
  auto row = [](std::int64_t id, Cell read, std::vector<Cell> rest) {
    std::vector<Cell> r{num(id), std::move(read)};
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
  };
  const std::vector<Cell> allNull(12, null());
  const Table& mail = tables[1];
  EXPECT_EQ(mail.columns, kMessageColumns);
  EXPECT_EQ(mail.rows,
            (Rows{row(1, num(-1), fullRow), row(2, null(), allNull), row(3, num(1), fullRow)}));

  std::vector<Cell> newsRow = fullRow;
  // Cell 0 is Org_grp here, as ID and Read are not part of the shared cells.
  newsRow[0] = text("merrow.help.hardware");
  EXPECT_EQ(tables[2].rows, (Rows{row(1, num(0), newsRow)}));
  EXPECT_EQ(tables[3].columns, kMessageColumns);
  EXPECT_TRUE(tables[3].rows.empty());
  EXPECT_EQ(tables[4].rows, (Rows{row(1, null(), allNull)}));
  EXPECT_EQ(tables[5].columns,
            (std::vector<std::string>{"ID", "To", "Subject", "Message", "From", "Date",
                                      "References", "Filename", "Mail", "Keep"}));
  EXPECT_TRUE(tables[5].rows.empty());

  // The leading "\" of the stored name is dropped and the other becomes a directory separator.
  // Comparing the whole map also shows that no stray file was left beside the store.
  EXPECT_EQ(filesBeside(dir.path()),
            (std::map<std::string, std::string>{
                {"LONGMSG/00000042.TXT", "First line\r\n\xE9t\xE9 \xA3\r\n"}}));

  // Writing again replaces the store as a whole.
  StoreContents small;
  small.iniInfo = iniRecords("A", "a@b", "1", "", {});
  small.tables = {{"Mail", {news}}};
  small.withOutgoing = false;
  writeStore(dir.path(), small);
  // Only "INI Info" and "Mail" may remain: the old group tables and Outgoing must be gone, and the
  // IDs start again at 1.
  const auto again = readDatabase(dir.file("merrow.mdb"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].rows.size(), 2u);
  EXPECT_EQ(again[1].name, "Mail");
  EXPECT_EQ(again[1].rows, (Rows{row(1, num(0), newsRow)}));
}

TEST(WriteStore, FailsWithTheTableNamedAndLeavesNoHalfStore) {
  TempDir dir;
  StoreContents contents;
  // SQLite refuses a second table of the same name, which makes the write fail after the first
  // table has already been filled.
  contents.tables = {{"Mail", {MessageRecord{}}}, {"Mail", {}}};
  try {
    writeStore(dir.path(), contents);
    ADD_FAILURE() << "a second table named Mail was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Mail\""), std::string::npos) << e.what();
  }
  // The failure came halfway through, so this shows that the partly written file was removed
  // again.
  EXPECT_FALSE(fs::exists(dir.file("merrow.mdb")));
}

TEST(DemoStore, IsTheSameForASeedAndDiffersForAnother) {
  DemoOptions options;
  options.seed = 5;
  const auto a = flatten(demoStore(options));
  EXPECT_EQ(a, flatten(demoStore(options)));

  options.seed = 6;
  const auto b = flatten(demoStore(options));
  // Both stores must have the same number of tables before a[2] and b[2], the first group table of
  // each, are compared.
  ASSERT_EQ(a.size(), b.size());
  // Not only the numbers: subjects and dates of the group tables move too.
  auto column = [](const Table& t, std::size_t i) {
    std::vector<Cell> out;
    for (const auto& r : t.rows) out.push_back(r[i]);
    return out;
  };
  // In flattened rows, index 2 is the Subject and index 4 the Date.
  EXPECT_NE(column(a[2], 2), column(b[2], 2));
  EXPECT_NE(column(a[2], 4), column(b[2], 4));
}

TEST(DemoStore, StreamingWriterMatchesWriteStoreOfTheDemo) {
  struct Case {
    unsigned seed;
    int groups, messages;
    double unread;
    bool longMessages;
  };
  // Each row gives seed, groups, messages, unread share and whether long-message files are wanted.
  const Case cases[] = {
      {3, 4, 80, 0.5, true},     // a small usual store
      {9, 0, 15, 1.0, false},    // Mail only, all unread, no files
      {11, 12, 5, 0.0, true},    // fewer messages than tables, all read
      {2, 3, 0, 0.6, true},      // empty tables only
      {4, 40, 3000, 0.6, true},  // past the named groups, long files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", " << c.groups << " groups, "
                                      << c.messages << " messages");
    DemoOptions options{c.seed, c.groups, c.messages, c.unread, c.longMessages};
    const StoreContents contents = demoStore(options);

    ASSERT_EQ(contents.tables.size(), static_cast<std::size_t>(c.groups) + 1);
    EXPECT_EQ(contents.tables[0].name, "Mail");
    std::set<std::string> names;
    std::size_t total = 0, unread = 0;
    for (const auto& t : contents.tables) {
      names.insert(t.name);
      total += t.messages.size();
      // Only a stored 0 counts as unread; a NULL would not, since nullopt never equals 0.
      for (const auto& m : t.messages) unread += m.read == 0;
    }
    // A set drops duplicates, so equal sizes mean that all table names are distinct. The writer
    // needs that, as a repeated name makes it fail.
    EXPECT_EQ(names.size(), contents.tables.size());
    EXPECT_EQ(total, static_cast<std::size_t>(c.messages));
    // Only the shares 0 and 1 fix the exact count, so the ones between are not checked here.
    if (c.unread == 1.0) {
      EXPECT_EQ(unread, total);
    } else if (c.unread == 0.0) {
      EXPECT_EQ(unread, 0u);
    }
    // The eighth message of the mailbox is a long one.
    EXPECT_EQ(contents.longFiles.empty(), !c.longMessages || c.messages < 8);

    TempDir streamed, whole;
    writeDemoStore(streamed.path(), options);
    writeStore(whole.path(), contents);
    // The stores are compared by tables and rows, not by the bytes of the two database files,
    // which may be laid out differently for the same content.
    EXPECT_EQ(readDatabase(streamed.file("merrow.mdb")), readDatabase(whole.file("merrow.mdb")));
    EXPECT_EQ(filesBeside(streamed.path()), filesBeside(whole.path()));
  }
}

TEST(DemoStore, RejectsImpossibleOptions) {
  // Every ordered comparison with NaN is false, so a test for "below 0 or above 1" would let it
  // through. The last bad case covers this.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DemoOptions bad[] = {{1, -1, 10, 0.5, true},
                             {1, 2, -1, 0.5, true},
                             {1, 2, 10, 1.5, true},
                             {1, 2, 10, -0.1, true},
                             {1, 2, 10, nan, true}};
  TempDir dir;
  for (const auto& o : bad) {
    EXPECT_THROW(demoStore(o), std::invalid_argument);
    EXPECT_THROW(writeDemoStore(dir.path(), o), std::invalid_argument);
  }
  // All the writes went to this one directory, so bad options must be refused before a store file
  // is left there.
  EXPECT_FALSE(fs::exists(dir.file("merrow.mdb")));
}

// Lower case for every cp1252 letter, as threads compare subjects.
using platform::foldCase;

// True when each CR is followed by LF and each LF preceded by CR. An empty string passes; "a\n",
// "a\r" and "\r\r\n" do not.
bool crLfOnly(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
  }
  return true;
}

// Splits at CR LF and adds no empty line after a final one: "a\r\nb\r\n" and "a\r\nb" both give a
// and b. Empty lines in the middle are kept, and an empty string gives none.
std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(s.substr(start, at - start));
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

TEST(DemoStore, HasWhatTheExportHasToCopeWith) {
  // The defaults: seed 1, six groups and 240 messages. The flags below are gathered in one pass
  // over this store, so a change to the defaults or the generator can remove a rare form that a
  // check at the end expects.
  const DemoOptions options;
  const StoreContents contents = demoStore(options);
  TempDir dir;
  writeDemoStore(dir.path(), options);

  // Settings: identity, Message-ID number, keep text, subscribed groups.
  ASSERT_EQ(contents.iniInfo.size(), 2u);
  EXPECT_FALSE(contents.iniInfo[0][0].value_or("").empty());
  EXPECT_NE(contents.iniInfo[0][1].value_or("").find('@'), std::string::npos);
  // An IniRecord has no ID in front, so index 5 is Data06.
  const std::string idNumber = contents.iniInfo[0][5].value_or("");
  EXPECT_FALSE(idNumber.empty());
  EXPECT_TRUE(std::all_of(idNumber.begin(), idNumber.end(), [](char c) {
    return c >= '0' && c <= '9';
  })) << idNumber;
  EXPECT_EQ(foldCase(contents.iniInfo[1][0].value_or("")), "keep=true");

  const std::string subscribed = contents.iniInfo[1][3].value_or("");
  EXPECT_TRUE(crLfOnly(subscribed));
  // Without this check, size() - 2 in the next line would wrap around for a shorter text.
  ASSERT_GE(subscribed.size(), 2u);
  EXPECT_EQ(subscribed.substr(subscribed.size() - 2), "\r\n");
  const auto groups = linesOf(subscribed);
  ASSERT_EQ(groups.size(), static_cast<std::size_t>(options.groups));
  ASSERT_EQ(contents.tables.size(), groups.size() + 1);
  EXPECT_EQ(contents.tables[0].name, "Mail");

  // Captures: 2 weekday, 3 day after a weekday, 4 day without one, 5 month, 6 year, 7 zone. "Wed,
  // 21 Oct 1998 14:05:33 +0100" gives Wed, 21, nothing, Oct, 1998 and +0100. A day without a
  // weekday must have two digits.
  const std::regex dateForm(
      "((Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{1,2})|([0-9]{2})) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ([+-][0-9]{4}|GMT)");
  // Sunday comes first because c_encoding() numbers it 0.
  const std::vector<std::string> weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

  // Both sets span all tables, so a Message-ID may not occur twice even in different groups.
  std::set<std::string> ids, subjects;
  std::size_t total = 0, unread = 0;
  bool longSubject = false, reNoSpace = false, reSpace = false, caseOnly = false;
  bool dash = false, gap = false, wideLine = false, quoteInId = false;
  bool oneDigitDay = false, noWeekday = false, gmt = false;
  std::string allText;
  int longMessages = 0;
  for (std::size_t ti = 0; ti < contents.tables.size(); ++ti) {
    const auto& t = contents.tables[ti];
    std::string group;
    if (ti > 0) {
      // Table 0 is Mail, so table ti belongs to the subscribed group at ti - 1; the two lists must
      // be in the same order.
      group = groups[ti - 1];
      std::string table = group;
      std::replace(table.begin(), table.end(), '.', ':');
      EXPECT_EQ(t.name, table);
      EXPECT_NE(group.find('.'), std::string::npos) << group;
    }
    for (const auto& m : t.messages) {
      ++total;
      ASSERT_TRUE(m.read == 0 || m.read == -1);
      unread += m.read == 0;
      if (ti > 0)
        EXPECT_EQ(m.orgGrp, group);
      else
        EXPECT_TRUE(m.orgGrp == "" || m.orgGrp == "Mail") << m.orgGrp.value_or("NULL");

      const std::string subject = m.subject.value_or("");
      longSubject |= subject.size() > 60;
      // Wants text directly after the colon, as in "RE:printer"; a bare "RE:" does not count.
      // rfind with position 0 is a test for a prefix.
      reNoSpace |= subject.rfind("RE:", 0) == 0 && subject.size() > 3 && subject[3] != ' ';
      reSpace |= subject.rfind("Re: ", 0) == 0;
      // Compares with each distinct subject seen so far. The whole subject is folded, so "Re: x"
      // beside "RE: x" counts as well.
      for (const auto& seen : subjects)
        caseOnly |= seen != subject && foldCase(seen) == foldCase(subject);
      subjects.insert(subject);

      const std::string id = m.messageId.value_or("");
      EXPECT_TRUE(ids.insert(id).second) << "repeated " << id;
      EXPECT_TRUE(id.size() > 2 && id.front() == '<' && id.back() == '>' &&
                  id.find('@') != std::string::npos)
          << id;
      quoteInId |= id.find('\'') != std::string::npos;

      const std::string date = m.date.value_or("");
      std::smatch d;
      if (!std::regex_match(date, d, dateForm)) {
        ADD_FAILURE() << "Date " << date;
      } else {
        const std::string day = d[3].matched ? d[3].str() : d[4].str();
        const auto month = std::find(months.begin(), months.end(), d[5].str()) - months.begin();
        // The index in months starts at 0, while std::chrono::month starts at 1. ok() then rejects
        // days that the pattern lets through, such as 31 Feb.
        const std::chrono::year_month_day ymd{std::chrono::year(std::stoi(d[6].str())),
                                              std::chrono::month(unsigned(month) + 1),
                                              std::chrono::day(unsigned(std::stoi(day)))};
        EXPECT_TRUE(ymd.ok()) << date;
        if (d[2].matched) {
          // The weekday is worked out from the calendar date, so a well-formed header with the
          // wrong day name fails.
          EXPECT_EQ(d[2].str(),
                    weekdays[std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding()])
              << date;
        }
        oneDigitDay |= d[3].matched && day.size() == 1;
        noWeekday |= !d[2].matched;
        gmt |= d[7].str() == "GMT";
      }

      const std::string from = m.from.value_or(""), name = m.frenName.value_or("");
      EXPECT_FALSE(name.empty());
      EXPECT_NE(from.find(name), std::string::npos) << from;
      EXPECT_NE(from.find('@'), std::string::npos) << from;

      allText += subject + name;
      if (m.mes[0] == kTooLong) {
        ++longMessages;
        const std::string rel = m.mes[1].value_or("");
        ASSERT_EQ(rel.front(), '\\');
        const auto file = std::find_if(contents.longFiles.begin(), contents.longFiles.end(),
                                       [&](const auto& f) { return f.first == rel; });
        // Stops the test before the iterator is dereferenced when no file has the name in Mes2.
        ASSERT_NE(file, contents.longFiles.end()) << rel;
        EXPECT_GT(file->second.size(), 2000u);
        EXPECT_TRUE(crLfOnly(file->second));
        // "\LONGMSG\00000042.TXT" becomes "LONGMSG/00000042.TXT", which can be joined to the
        // directory.
        std::string local = rel.substr(1);
        std::replace(local.begin(), local.end(), '\\', '/');
        // The file on disk comes from writeDemoStore and the expected content from demoStore, so
        // this also ties the two together.
        EXPECT_EQ(readBytes(dir.file(local)), file->second);
        for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(m.mes[i], "-");
        allText += file->second;
        // Skips the piece checks, so the filler "-" of long messages cannot set the dash flag on
        // behalf of ordinary bodies.
        continue;
      }
      // Finds a "-" between two text pieces. For "a", "-", "b" the dash sets dashAfterText and "b"
      // then sets gap; for "-", "a" or "a", "-" gap stays false.
      bool textSeen = false, dashAfterText = false;
      for (const auto& piece : m.mes) {
        ASSERT_TRUE(piece.has_value());
        if (*piece == "-") {
          dash = true;
          dashAfterText |= textSeen;
          continue;
        }
        gap |= dashAfterText;
        textSeen = true;
        EXPECT_TRUE(crLfOnly(*piece)) << *piece;
        for (const auto& line : linesOf(*piece)) wideLine |= line.size() > 80;
        allText += *piece;
      }
    }
  }
  EXPECT_EQ(total, static_cast<std::size_t>(options.messages));
  // With 240 messages and a share of 0.6, roughly 120 to 168 unread ones pass.
  EXPECT_NEAR(double(unread) / double(total), options.unreadShare, 0.1);
  EXPECT_TRUE(longSubject);
  EXPECT_TRUE(reNoSpace);
  EXPECT_TRUE(reSpace);
  EXPECT_TRUE(caseOnly);
  EXPECT_TRUE(quoteInId);
  EXPECT_TRUE(dash);
  EXPECT_TRUE(gap) << "no text piece after a \"-\" piece";
  EXPECT_TRUE(wideLine) << "no body line wider than 80";
  EXPECT_TRUE(oneDigitDay);
  EXPECT_TRUE(noWeekday);
  EXPECT_TRUE(gmt);
  EXPECT_GE(longMessages, 1);
  EXPECT_EQ(contents.longFiles.size(), static_cast<std::size_t>(longMessages));
  EXPECT_TRUE(contents.withOutgoing);

  // cp1252 bytes as they are, never their UTF-8 forms.
  for (const char* c : {"\xE9", "\xA3", "\x93", "\x94", "\xC9"})
    EXPECT_NE(allText.find(c), std::string::npos) << "missing byte " << int(uint8_t(*c));
  // In cp1252 é is the single byte \xE9, in UTF-8 the pair \xC3\xA9. Finding such a sequence would
  // mean that text was converted on its way into the store.
  for (const char* utf8 : {"\xC3\xA9", "\xC2\xA3", "\xE2\x80\x9C", "\xC3\x89"})
    EXPECT_EQ(allText.find(utf8), std::string::npos);
}

}  // namespace
}  // namespace merpsion::storemaker
