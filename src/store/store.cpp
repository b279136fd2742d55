// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.h"

#include <cassert>
#include <fstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/engine.h"
#include "store/errors.h"
#include "store/jet_writer.h"

namespace merpsion::store {

namespace detail {

// Opens a message store in whichever format its file has and offers scans, single-record reads,
// writes and a cursor on top of the engine for that format. The first bytes of the file choose the
// engine, and a Database is made only if a known table is found. Names from callers are matched
// without regard to ASCII case and replaced by their stored spellings before they reach the
// engine. Engines and helpers throw StoreError, which the public operations catch and return as a
// status or result. Readers, writers, transactions and streams work through a Database's engine,
// so the Database must outlive them.
int yesNoFromText(std::string_view text) {
  if (text.empty()) return 0;
  // strtod needs a terminating zero byte, which a view does not promise, hence the copy.
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Only a text that begins with a number equal to zero is No: "0.00" and "0abc" give 0, "2" gives
  // 1. In "abc" nothing is parsed, end stays at the start and the result is 1, although v is 0
  // there too.
  return (end != s.c_str() && v == 0.0) ? 0 : 1;
}

// Folds only the letters A to Z, whatever the locale; other bytes, those of accented letters among
// them, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace detail

namespace {

using detail::Engine;

enum class Format { Empty, Sqlite, Jet3, Jet4, NewerAccess, Other };

// Enough for each test in formatOf, the furthest of which reads the byte at 0x17.
constexpr std::size_t kHeaderBytes = 32;

// Tells the format from the first bytes alone. Each test checks the length first, so a file cut
// short falls through to Other and is not read past its end.
Format formatOf(std::string_view head) {
  if (head.empty()) return Format::Empty;
  // The signature's sixteenth byte is a zero, so the length is given outright; a view made from
  // the plain literal would stop before it.
  if (head.size() >= 16 && head.substr(0, 16) == std::string_view("SQLite format 3\0", 16))
    return Format::Sqlite;
  if (head.size() >= 19 && head.substr(4, 15) == "Standard ACE DB") return Format::NewerAccess;
  // The marker ends at byte 18, but the version takes bytes 0x14 to 0x17, so 0x18 bytes are
  // needed.
  if (head.size() >= 0x18 && head.substr(4, 15) == "Standard Jet DB") {
    // The version at 0x14: 0 for JET 3 (Access 97), 1 for JET 4 (2000-2003).
    const auto version = static_cast<unsigned char>(head[0x14]);
    // The other three bytes of the version must be zero. Bytes 01 00 00 00 give Jet4, while 02 00
    // 00 00 or 01 01 00 00 count as newer.
    const bool rest = head[0x15] == 0 && head[0x16] == 0 && head[0x17] == 0;
    if (rest && version == 0) return Format::Jet3;
    if (rest && version == 1) return Format::Jet4;
    return Format::NewerAccess;
  }
  return Format::Other;
}

// The files in path's directory named like path's file name without regard to
// letter case ("" as the directory for a bare name).
std::pair<std::string, std::vector<std::string>> sameNamed(const std::string& path) {
  // After the loop cut stands just past the last separator: for "data/store.mdb" it is 5, giving
  // "data/" and "store.mdb". The directory keeps its separator, so a file name found can simply be
  // appended to it.
  std::size_t cut = path.size();
  while (cut > 0 && !platform::isSeparator(path[cut - 1])) --cut;
  const std::string dir = path.substr(0, cut);
  const std::string name = path.substr(cut);
  // A path that ends in a separator names no file, so there is nothing to look for.
  if (name.empty()) return {dir, {}};
  // A directory that cannot be read offers no other spelling: the name given
  // is opened, and that open says why it fails.
  return {dir, platform::listFiles(dir.empty() ? "." : dir, name, true).value_or({})};
}

// The store file itself; a name that differs only in letter case is taken when
// the one given is missing (a copy of the offline reader's MERROW.MDB).
std::string locate(const std::string& path) {
  // Whatever exists under the exact name wins, even a directory; readHeader then reports what is
  // wrong with it.
  if (platform::entryKind(path) != platform::EntryKind::None) return path;
  const auto [dir, found] = sameNamed(path);
  // With no match, or with several that differ only in case, no choice is made: the name given is
  // kept, and opening it reports the failure.
  if (found.size() != 1) return path;
  return dir + found.front();
}

// The first bytes of the store file, after making sure it is one.
std::string readHeader(const std::string& given, const std::string& path) {
  // The checks use the located path, while the errors name the path the caller gave.
  const auto kind = platform::entryKind(path);
  if (kind == platform::EntryKind::None) throw detail::cannotOpen(given, "the file does not exist");
  if (kind != platform::EntryKind::File) throw detail::cannotOpen(given, "it is not a file");
  std::ifstream in(platform::nativePath(path), std::ios::binary);
  if (!in) throw detail::cannotOpen(given, "the file cannot be read");
  char head[kHeaderBytes] = {};
  in.read(head, sizeof head);
  // A file shorter than the buffer sets the stream's failure state, but gcount() still tells how
  // many bytes arrived. An empty file gives an empty string, which formatOf reads as Empty.
  return std::string(head, static_cast<std::size_t>(in.gcount()));
}

// Locates the file, reads its header and makes the engine for its format. A new Format value needs
// a case here and a decision in writeRefusal.
std::unique_ptr<Engine> openEngine(const std::string& given, int busyTimeoutMs) {
  const std::string path = locate(given);
  const Format format = formatOf(readHeader(given, path));
  switch (format) {
    case Format::Empty:  // an empty file opens as an empty SQLite database
    case Format::Sqlite:
      return detail::openSqliteEngine(path, busyTimeoutMs);
    case Format::Jet3:
    case Format::Jet4:
#ifdef _WIN32
      // On Windows the Access driver reads and writes the file.
      return detail::openOdbcEngine(detail::accessConnection(path), path, detail::kAccessDriver);
#else
      return detail::openJetEngine(path, format == Format::Jet3, busyTimeoutMs);
#endif
    case Format::NewerAccess:
      throw detail::notAStore(given,
                              "it is a Microsoft Access database of a newer format than Access "
                              "2003, and MerPsion reads only the Access 97 and Access "
                              "2000-2003 (JET) files that the offline reader writes");
    case Format::Other:
      break;
  }
  throw detail::notAStore(given,
                          "it is neither an SQLite database nor a Microsoft Access (JET) file");
}

// Any of these tables makes a file the offline reader's store.
bool holdsReaderTables(const std::vector<std::string>& tables) {
  for (const auto& t : tables)
    for (const auto known : {kIniInfo, kMail, kOutgoing})
      if (detail::sameName(t, known)) return true;
  return false;
}

// The one field lookup: the stored spelling of a field among a table's fields.
const std::string* findField(const std::vector<std::string>& known, std::string_view field) {
  // The pointer is into the list passed in, so it lasts only as long as that list is alive and
  // unchanged. columnIndex uses its distance from the start as the column's number.
  for (const auto& k : known)
    if (detail::sameName(k, field)) return &k;
  return nullptr;
}

}  // namespace

// Doubles each quote mark inside the name, as SQL asks: a"b becomes "a""b". This keeps the whole
// name one identifier, with its spaces and punctuation.
std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

namespace {

// Whether an operation that writes may change this store; a failure says
// why it must leave it alone: a file MerPsion reads but does not write, or
// an Access file that the offline reader has open.
platform::Status writeRefusal(const std::string& path) {
  // The name is resolved as it is on opening, so that the answer is about the same file.
  const std::string located = locate(path);
  std::ifstream in(platform::nativePath(located), std::ios::binary);
  // A file that cannot be opened is not refused here; the operation that opens the store reports
  // that failure with its own reason.
  if (!in) return {};
  char head[kHeaderBytes] = {};
  in.read(head, sizeof head);
  const Format f = formatOf(std::string_view(head, static_cast<std::size_t>(in.gcount())));
  if (f == Format::NewerAccess)
    return platform::failure(
        "it is a Microsoft Access database of a newer format than Access 2003, which "
        "MerPsion does not write");
  // SQLite files, empty files and unknown ones get no refusal from here on, as the remaining
  // checks concern Access files only.
  if (f != Format::Jet3 && f != Format::Jet4) return {};
#ifndef _WIN32
  // MerPsion's own page writer refuses what it does not maintain; on Windows
  // the Access driver writes the file itself.
  if (platform::Status writable = detail::jetFileRefusal(located); !writable) return writable;
#endif
  // Only the presence of a notice matters here; its wording is meant for exports.
  if (readerLockNotice(located))
    return platform::failure(
        "the offline reader has it open (its lock file lies beside it): close the offline "
        "reader first");
  return {};
}

}  // namespace

// The file is examined anew on each call, and a lock file counts too, so the answer can change
// while the program runs.
bool isReadOnlyStore(const std::string& path) {
  return !writeRefusal(path).ok();
}

std::string readOnlyStoreText(const std::string& path) {
  // The check is run again to get the reason. Its answer may differ from an earlier one, for
  // instance when the lock file has gone since, and the general wording fills in when no reason
  // comes back.
  const platform::Status writable = writeRefusal(path);
  const std::string why = writable
                              ? "it is a Microsoft Access database that MerPsion does not write"
                              : writable.reason();
  return detail::storeName(path) + " cannot take replies or read marks, because " + why +
         "; nothing was changed.";
}

// Looks beside the store for a file with the same name and the extension .ldb, in any letter case.
// For "data/MERROW.MDB" dot stops at 12, just past the point, and is stepped back to 11, so the
// search is for "data/MERROW.ldb".
std::optional<std::string> readerLockNotice(const std::string& path) {
  std::size_t dot = path.size();
  while (dot > 0 && path[dot - 1] != '.' && !platform::isSeparator(path[dot - 1])) --dot;
  // No extension, or a name that consists of an extension alone such as ".mdb", leaves no base
  // name to build the lock file's name from, so no notice is given.
  if (dot < 2 || path[dot - 1] != '.' || platform::isSeparator(path[dot - 2])) return std::nullopt;
  --dot;
  const auto [dir, found] = sameNamed(path.substr(0, dot) + ".ldb");
  if (found.empty()) return std::nullopt;
  return "   The offline reader seems to be running (" + found.front() +
         " lies beside the store): the export may miss its latest changes.";
}

// ---------------------------------------------------------------- failures

namespace {

class StoreErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "message store"; }
  std::string message(int code) const override {
    // Takes off the one that make_error_code adds. A code that matches no kind leaves the switch
    // and reads as "failed".
    switch (static_cast<StoreError::Kind>(code - 1)) {
      case StoreError::Kind::CannotOpen:
        return "cannot be opened";
      case StoreError::Kind::NotAStore:
        return "not a message store";
      case StoreError::Kind::Damaged:
        return "damaged";
      case StoreError::Kind::ReadOnly:
        return "cannot be written";
      case StoreError::Kind::Locked:
        return "locked by another program";
      case StoreError::Kind::NoTable:
        return "no such table";
      case StoreError::Kind::NoField:
        return "no such field";
      case StoreError::Kind::Failed:
        break;
    }
    return "failed";
  }
};

}  // namespace

// Error categories are compared by address, so there has to be this single object for the whole
// program.
const std::error_category& storeErrorCategory() {
  static const StoreErrorCategory category;
  return category;
}

// One past the kind: a code of 0 is no error.
std::error_code make_error_code(StoreError::Kind kind) {
  return {static_cast<int>(kind) + 1, storeErrorCategory()};
}

// The one place where a thrown StoreError becomes a returned status, keeping its text and its kind
// for the caller.
platform::Status storeFailure(const StoreError& error) {
  return platform::Status::failure(error.what(), error.kind());
}

// ---------------------------------------------------------------- Database

platform::Result<std::unique_ptr<Database>> Database::open(std::string path, int busyTimeoutMs) {
  // Only StoreError becomes a failure result; any other exception, such as one for lack of memory,
  // goes on to the caller.
  try {
    return std::unique_ptr<Database>(new Database(std::move(path), busyTimeoutMs));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

// Takes an engine that is already open. The path then serves for messages and comparisons, and no
// file is looked for here.
platform::Result<std::unique_ptr<Database>> Database::open(std::string path,
                                                           std::unique_ptr<detail::Engine> engine) {
  try {
    return std::unique_ptr<Database>(new Database(std::move(path), std::move(engine)));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

// The parameter has been moved from by the time the engine is opened, so openEngine reads the
// member path_. This relies on path_ being declared before engine_ in the class.
Database::Database(std::string path, int busyTimeoutMs)
    : path_(std::move(path)),
      busyTimeoutMs_(busyTimeoutMs),
      engine_(openEngine(path_, busyTimeoutMs)) {
  // An empty file gets this far, as an SQLite database with no tables, and is turned away here.
  // When this throws, the engine already made is destroyed with the other members.
  if (!holdsReaderTables(knownTables()))
    throw detail::notAStore(path_,
                            "it holds none of the offline reader's tables (\"INI Info\", "
                            "\"Mail\", \"Outgoing\")");
}

Database::Database(std::string path, std::unique_ptr<detail::Engine> engine)
    : path_(std::move(path)), busyTimeoutMs_(kDefaultBusyTimeoutMs), engine_(std::move(engine)) {
  if (!holdsReaderTables(knownTables()))
    throw detail::notAStore(path_,
                            "it holds none of the offline reader's tables (\"INI Info\", "
                            "\"Mail\", \"Outgoing\")");
}

Database::~Database() = default;

bool Database::readOnly() const {
  return engine_->readOnly();
}

bool Database::readsOnOneThread() const {
  return !engine_->threadedReads();
}

platform::Result<std::vector<std::string>> Database::tables() const {
  try {
    return knownTables();
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

// The list is read once and kept for the life of this object, so a table that is created later is
// not seen through it.
const std::vector<std::string>& Database::knownTables() const {
  if (!tables_) tables_ = engine_->tables();
  return *tables_;
}

const std::vector<std::string>& Database::knownFields(const std::string& table) const {
  // The fields of all tables are fetched together at the first need. The flag is set only after
  // that succeeds, so a failed read is tried again on the next call.
  if (!fieldsRead_) {
    fields_ = engine_->allFields();
    fieldsRead_ = true;
  }
  auto it = fields_.find(table);
  // A table that the bulk read did not list is asked for by itself and remembered, even if its
  // list is empty. The lookup is exact, so the name should be in its stored spelling. References
  // given out earlier stay valid, since adding to a map does not move its entries.
  if (it == fields_.end()) it = fields_.emplace(table, engine_->fields(table)).first;
  return it->second;
}

// Gives the table's name as the file spells it, and throws when there is none. hasTable makes the
// same comparison but treats a missing table as an ordinary answer.
std::string Database::storedTable(std::string_view table) const {
  for (auto& t : knownTables())
    if (detail::sameName(t, table)) return t;
  throw detail::noTable(path_, table);
}

platform::Result<TablePresence> Database::hasTable(std::string_view table) const {
  try {
    for (const auto& t : knownTables())
      if (detail::sameName(t, table)) return TablePresence::Present;
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return TablePresence::Absent;
}

// A missing table gives an empty list and no error, so hasField answers Absent for it too.
std::vector<std::string> Database::fieldsOf(std::string_view table) const {
  for (const auto& t : knownTables())
    if (detail::sameName(t, table)) return knownFields(t);
  return {};
}

platform::Result<std::vector<std::string>> Database::fields(std::string_view table) const {
  try {
    return fieldsOf(table);
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

platform::Result<FieldPresence> Database::hasField(std::string_view table,
                                                   std::string_view field) const {
  try {
    // findField points into the temporary list, which lives to the end of this expression; the
    // pointer is only tested and not kept.
    return findField(fieldsOf(table), field) ? FieldPresence::Present : FieldPresence::Absent;
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

// The stored spellings of fields of a stored table; throws NoField.
std::vector<std::string> Database::storedFields(const std::string& table,
                                                const std::vector<std::string_view>& fields) const {
  const auto& known = knownFields(table);
  std::vector<std::string> out;
  // One name goes out for each name that comes in, in the same order and with repeats kept. That
  // is why a visitor can use the position in its own field list as the column number.
  for (const auto field : fields) {
    const std::string* match = findField(known, field);
    if (!match) throw detail::noField(path_, table, field);
    out.push_back(*match);
  }
  return out;
}

platform::Status Database::scanWith(bool unreadOnly, std::string_view table,
                                    const std::vector<std::string_view>& fields,
                                    const ScanVisit& visit) const {
  try {
    scanRecords(unreadOnly, table, fields, visit);
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return {};
}

void Database::scanRecords(bool unreadOnly, std::string_view table,
                           const std::vector<std::string_view>& fields,
                           const ScanVisit& visit) const {
  const std::string stored = storedTable(table);
  const auto columns = storedFields(stored, fields);
  // The Read field is looked up only when the filter needs it, so a table without one can still be
  // scanned in full.
  const std::string read = unreadOnly ? storedFields(stored, {"Read"}).front() : std::string();
  auto stream =
      engine_->open(stored, columns, unreadOnly ? detail::Filter::Unread : detail::Filter::All,
                    read, std::nullopt, true);
  // The record is a view of the stream and not a copy: each next() changes what it shows. Texts
  // that a visitor wants to keep must be copied before it returns.
  const ScannedRecord record(*stream);
  // A visitor that returns false ends the scan early, and the scan still counts as a success.
  while (stream->next())
    if (!visit(record)) return;
}

platform::Status Database::scan(std::string_view table, const std::vector<std::string_view>& fields,
                                const ScanVisit& visit) const {
  return scanWith(false, table, fields, visit);
}

platform::Status Database::scanUnread(std::string_view table,
                                      const std::vector<std::string_view>& fields,
                                      const ScanVisit& visit) const {
  return scanWith(true, table, fields, visit);
}

// Two callbacks share the work: choose sees the index fields and decides, and visit sees the text
// fields of the records chosen. Each numbers its fields from 0 within its own list.
platform::Status Database::scanChoosing(bool unreadOnly, std::string_view table,
                                        const std::vector<std::string_view>& indexFields,
                                        const std::vector<std::string_view>& textFields,
                                        const ScanVisit& choose, const ScanVisit& visit) const {
  try {
    scanChoosingRecords(unreadOnly, table, indexFields, textFields, choose, visit);
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return {};
}

void Database::scanChoosingRecords(bool unreadOnly, std::string_view table,
                                   const std::vector<std::string_view>& indexFields,
                                   const std::vector<std::string_view>& textFields,
                                   const ScanVisit& choose, const ScanVisit& visit) const {
  const std::string stored = storedTable(table);
  const auto index = storedFields(stored, indexFields);
  const auto texts = storedFields(stored, textFields);
  const std::string read = unreadOnly ? storedFields(stored, {"Read"}).front() : std::string();
  // The engine may keep just the address of this object, so it is declared before the stream and
  // thus destroyed after it.
  const detail::Engine::Chooser chooser = [&](const detail::RecordStream& row) {
    return choose(ScannedRecord(row));
  };
  // The call is virtual: SqliteEngine runs the chooser inside its query, while an engine without
  // its own version uses the ChoosingStream below.
  auto stream = engine_->openChoosing(stored, index, texts,
                                      unreadOnly ? detail::Filter::Unread : detail::Filter::All,
                                      read, chooser);
  const ScannedRecord record(*stream);
  while (stream->next())
    if (!visit(record)) return;
}

namespace detail {

namespace {

// The default choosing pass: both sets of columns of every record, the
// text columns after the index columns.
class ChoosingStream final : public RecordStream {
 public:
  // With two index columns, texts_ begins at 2, so its column 0 is column 2 of the joined stream,
  // and index_ reads columns 0 and 1. Only a reference to the chooser is kept, so it must outlive
  // the stream.
  ChoosingStream(std::unique_ptr<RecordStream> all, int indexColumns,
                 const Engine::Chooser& chooser)
      : all_(std::move(all)), index_(*all_, 0), texts_(*all_, indexColumns), chooser_(chooser) {}
  // Skips records until the chooser takes one. The chooser sees the index part while the reader of
  // this stream sees the text part of the same record.
  bool next() override {
    while (all_->next())
      if (chooser_(index_)) return true;
    return false;
  }
  std::int64_t recordId() const override { return texts_.recordId(); }
  bool isNull(int column) const override { return texts_.isNull(column); }
  std::string_view text(int column) const override { return texts_.text(column); }
  int yesNo(int column) const override { return texts_.yesNo(column); }

 private:
  // The columns of a stream from first on.
  class Part final : public RecordStream {
   public:
    // Works on the record that the whole stream has current; it cannot move by itself, so its
    // next() gives false.
    Part(const RecordStream& all, int first) : all_(all), first_(first) {}
    bool next() override { return false; }
    std::int64_t recordId() const override { return all_.recordId(); }
    bool isNull(int column) const override { return all_.isNull(first_ + column); }
    std::string_view text(int column) const override { return all_.text(first_ + column); }
    int yesNo(int column) const override { return all_.yesNo(first_ + column); }

   private:
    const RecordStream& all_;
    int first_;
  };
  // Declared before the two parts because members are initialised in this order, and both parts
  // are built from *all_.
  std::unique_ptr<RecordStream> all_;
  Part index_, texts_;
  const Engine::Chooser& chooser_;
};

}  // namespace

std::unique_ptr<RecordStream> Engine::openChoosing(const std::string& table,
                                                   const std::vector<std::string>& indexColumns,
                                                   const std::vector<std::string>& textColumns,
                                                   Filter filter, const std::string& readColumn,
                                                   const Chooser& chooser) {
  // The index columns go first, and their number then marks where the text columns begin. A field
  // in both lists is simply read in both places.
  std::vector<std::string> columns = indexColumns;
  columns.insert(columns.end(), textColumns.begin(), textColumns.end());
  return std::make_unique<ChoosingStream>(
      open(table, columns, filter, readColumn, std::nullopt, true),
      static_cast<int>(indexColumns.size()), chooser);
}

}  // namespace detail

platform::Result<TableCounts> Database::countRecords(std::string_view table) const {
  try {
    const std::string stored = storedTable(table);
    // The unread count needs the Read field, so a table without one gives a failure rather than a
    // count of its records alone.
    return engine_->count(stored, storedFields(stored, {"Read"}).front());
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

// ---------------------------------------------------------------- ScannedRecord

std::int64_t ScannedRecord::recordId() const {
  return row_.recordId();
}
bool ScannedRecord::isNull(int field) const {
  return row_.isNull(field);
}
// The view points into the record's own storage and holds only while that record is current.
std::string_view ScannedRecord::text(int field) const {
  return row_.text(field);
}
int ScannedRecord::yesNo(int field) const {
  return row_.yesNo(field);
}

// ---------------------------------------------------------------- RecordReader

RecordReader::RecordReader(const Database& db, std::string_view table,
                           const std::vector<std::string_view>& fields) {
  // Names are resolved once, here, so each read() costs only the lookup. The lookup works through
  // the database's engine, which must stay open as long as the reader does.
  const std::string stored = db.storedTable(table);
  lookup_ = db.engine().lookup(stored, db.storedFields(stored, fields));
}

platform::Result<std::unique_ptr<RecordReader>> RecordReader::open(
    const Database& db, std::string_view table, const std::vector<std::string_view>& fields) {
  try {
    return std::unique_ptr<RecordReader>(new RecordReader(db, table, fields));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

RecordReader::~RecordReader() = default;

platform::Result<RecordPresence> RecordReader::read(
    std::int64_t recordId, const std::function<void(const ScannedRecord&)>& visit) {
  try {
    const detail::RecordStream* row = lookup_->find(recordId);
    // A missing record is an answer and not a failure, and visit is not called for it.
    if (!row) return RecordPresence::Absent;
    // A field of a damaged record throws as it is read, here as in a scan.
    visit(ScannedRecord(*row));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return RecordPresence::Present;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : db_(db) {
  if (db_.readOnly()) throw detail::readOnly(db_.path());
  // If this throws, the object was never complete and its destructor does not run, so no rollback
  // is sent for a transaction that did not begin.
  db_.engine().begin();
}

// Leaving the scope without a successful commit undoes the changes, whether by an early return or
// by an exception.
Transaction::~Transaction() {
  if (!done_) db_.engine().rollback();
}

platform::Result<std::unique_ptr<Transaction>> Transaction::begin(Database& db) {
  try {
    return std::unique_ptr<Transaction>(new Transaction(db));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

platform::Status Transaction::commit() {
  try {
    db_.engine().commit();
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  // Reached only when the commit succeeded. After a failed one done_ stays false and the
  // destructor rolls back.
  done_ = true;
  return {};
}

// ---------------------------------------------------------------- FieldWriter

FieldWriter::FieldWriter(Database& db, std::string_view table, std::string_view field) {
  // A store that cannot be written is refused before any name is looked up, so the caller learns
  // the main reason first.
  if (db.readOnly()) throw detail::readOnly(db.path());
  const std::string stored = db.storedTable(table);
  // The prepared setter is kept, so many records can be changed without resolving names again. No
  // transaction is begun here; a caller who wants several changes to stand or fall together holds
  // a Transaction around them.
  setter_ = db.engine().fieldSetter(stored, db.storedFields(stored, {field}).front());
}

platform::Result<std::unique_ptr<FieldWriter>> FieldWriter::open(Database& db,
                                                                 std::string_view table,
                                                                 std::string_view field) {
  try {
    return std::unique_ptr<FieldWriter>(new FieldWriter(db, table, field));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

FieldWriter::~FieldWriter() = default;

platform::Status FieldWriter::set(std::int64_t recordId, const FieldValue& value) {
  try {
    setter_->set(recordId, value);
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return {};
}

// ---------------------------------------------------------------- RecordInserter

RecordInserter::RecordInserter(Database& db, std::string_view table,
                               const std::vector<std::string_view>& fields) {
  if (db.readOnly()) throw detail::readOnly(db.path());
  const std::string stored = db.storedTable(table);
  adder_ = db.engine().recordAdder(stored, db.storedFields(stored, fields));
}

platform::Result<std::unique_ptr<RecordInserter>> RecordInserter::open(
    Database& db, std::string_view table, const std::vector<std::string_view>& fields) {
  try {
    return std::unique_ptr<RecordInserter>(new RecordInserter(db, table, fields));
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

RecordInserter::~RecordInserter() = default;

// The values are matched to the fields by position, in the order in which open() was given them.
platform::Status RecordInserter::add(const std::vector<FieldValue>& values) {
  try {
    adder_->add(values);
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return {};
}

// ---------------------------------------------------------------- RecordCursor

RecordCursor::RecordCursor() = default;
RecordCursor::~RecordCursor() {
  close();
}

// Takes effect at the next open(), or at the first move if nothing is open yet; a cursor already
// open goes on reading the old store. The same holds for setRecordSource.
void RecordCursor::setDatabasePath(std::string path) {
  path_ = std::move(path);
}
void RecordCursor::setRecordSource(std::string table) {
  source_ = std::move(table);
}

void RecordCursor::close() {
  // The stream goes before the database, because it reads through the engine that the database
  // owns.
  stream_.reset();
  db_.reset();
  columns_.clear();
  openSource_.clear();
  atEnd_ = true;
}

namespace {

// Runs a step of the cursor that throws StoreError, giving its result or
// the store's failure.
template <typename Step>
auto cursorStep(Step&& step) -> platform::Result<decltype(step())> {
  // The return type is built from what the step returns, so a text step gives Result<std::string>.
  // cursorAction is the form for steps that return nothing.
  try {
    return step();
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
}

template <typename Step>
platform::Status cursorAction(Step&& step) {
  try {
    step();
  } catch (const StoreError& e) {
    return storeFailure(e);
  }
  return {};
}

}  // namespace

Database& RecordCursor::database() {
  // Only for use while the cursor is open: the assertion guards a dereference of a null pointer.
  assert(db_);
  return *db_;
}

platform::Status RecordCursor::open() {
  return cursorAction([&] { reload(); });
}

// Starts afresh from the current path and table. The old stream is dropped and the cursor marked
// at its end before anything can throw, so a failure leaves no current record.
void RecordCursor::reload() {
  stream_.reset();
  atEnd_ = true;
  // The connection and the table names it has read are kept when only the table changed. Another
  // path needs a new Database.
  if (db_ && db_->path() != path_) db_.reset();
  if (!db_) db_.reset(new Database(path_, busyTimeoutMs_));
  openSource_ = db_->storedTable(source_);
  // The stream is opened with this same list, so a field's position here is its column number in
  // the stream.
  columns_ = db_->engine().fields(openSource_);
  openFrom(std::nullopt);
}

// Reads all records, or those from the given id on, and moves to the first at once, so the cursor
// stands on a record straight after opening unless there is none.
void RecordCursor::openFrom(std::optional<std::int64_t> record) {
  stream_.reset();
  atEnd_ = true;
  stream_ = db_->engine().open(openSource_, columns_, detail::Filter::All, {}, record, false);
  atEnd_ = !stream_->next();
}

bool RecordCursor::atEnd() const {
  return atEnd_;
}

platform::Status RecordCursor::moveFirst() {
  return cursorAction([&] {
    // A cursor that has not been opened opens itself here, so a caller may go straight from
    // setting the path and table to moving.
    if (!db_ || openSource_.empty())
      reload();
    else
      openFrom(std::nullopt);
  });
}

platform::Status RecordCursor::moveNext() {
  return cursorAction([&] {
    // Moving at the end, or with nothing open, does nothing and still succeeds. The test also
    // keeps a finished stream from being stepped again, which could start it over.
    if (stream_ && !atEnd_) atEnd_ = !stream_->next();
  });
}

int RecordCursor::columnIndex(std::string_view field) const {
  const std::string* match = findField(columns_, field);
  if (!match) throw detail::noField(path_, openSource_, field);
  // The match lies inside columns_, so its distance from the start is the index: with columns
  // Message_ID and Subject, "subject" gives 1.
  return static_cast<int>(match - columns_.data());
}

// Each read of the current record goes through this first, so a cursor at its end gives an error
// and not stale data.
void RecordCursor::requireRecord(std::string_view doing) const {
  if (!stream_ || atEnd_)
    throw detail::failed(path_, doing, "no record is current in \"" + openSource_ + "\"");
}

platform::Result<std::string> RecordCursor::text(std::string_view field) const {
  return cursorStep([&] {
    requireRecord("read a field");
    // Copied, because the stream's view ends with the next move while the result may be kept.
    return std::string(stream_->text(columnIndex(field)));
  });
}

platform::Result<int> RecordCursor::yesNo(std::string_view field) const {
  return cursorStep([&] {
    requireRecord("read a field");
    return stream_->yesNo(columnIndex(field));
  });
}

platform::Result<FieldValueKind> RecordCursor::valueKind(std::string_view field) const {
  return cursorStep([&] {
    requireRecord("read a field");
    // text() gives an empty string for a null as well, so this is how a caller tells a null from
    // an empty field.
    return stream_->isNull(columnIndex(field)) ? FieldValueKind::Null : FieldValueKind::Value;
  });
}

platform::Result<std::int64_t> RecordCursor::recordId() const {
  return cursorStep([&] {
    requireRecord("read a record");
    return stream_->recordId();
  });
}

platform::Result<RecordPresence> RecordCursor::findFirst(std::string_view messageId) {
  return cursorStep([&] {
    if (!db_ || openSource_.empty()) reload();
    const std::string column = columns_[static_cast<std::size_t>(columnIndex("Message_ID"))];
    const auto found = db_->engine().findFirst(openSource_, column, messageId);
    // When nothing matches, an open cursor stays on the record it had.
    if (!found) return RecordPresence::Absent;
    // The new stream begins with the record found, and moveNext() goes on from there in record
    // order; earlier records are reached again through moveFirst().
    openFrom(*found);
    return RecordPresence::Present;
  });
}

// Changes one field of the current record through a setter made for this call. The cursor does not
// move. For changes to many records a FieldWriter saves preparing the statement each time.
platform::Status RecordCursor::editAndSave(std::string_view field, const FieldValue& value) {
  return cursorAction([&] {
    requireRecord("save a record");
    const std::string column = columns_[static_cast<std::size_t>(columnIndex(field))];
    if (db_->readOnly()) throw detail::readOnly(db_->path());
    const std::string stored = db_->storedTable(openSource_);
    db_->engine()
        .fieldSetter(stored, db_->storedFields(stored, {column}).front())
        ->set(stream_->recordId(), value);
  });
}

platform::Status RecordCursor::addAndSave(
    const std::vector<std::pair<std::string, FieldValue>>& values) {
  return cursorAction([&] {
    if (!db_ || openSource_.empty()) reload();
    if (db_->readOnly()) throw detail::readOnly(path_);
    std::vector<std::pair<std::string, FieldValue>> stored;
    // All the names are resolved before the insert, so an unknown field fails the call with
    // nothing written.
    for (const auto& [name, value] : values)
      stored.emplace_back(columns_[static_cast<std::size_t>(columnIndex(name))], value);
    // The cursor is not moved to the new record; findFirst() or a move is needed to read it back.
    db_->engine().insert(openSource_, stored);
  });
}

}  // namespace merpsion::store
