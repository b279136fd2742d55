// SPDX-License-Identifier: GPL-3.0-or-later
// The message store of the offline reader (merrow.mdb) as the program sees it:
// record cursors and scans over its tables. This is the only code that speaks
// SQL or libmdb, and nothing above it knows which of the two engines it has.
//
// The engine is chosen by the file's first bytes:
// - an SQLite database: read and written. Identifiers are always quoted, values
//   always bound, and records are visited in rowid order;
// - a Microsoft Access (JET 3 or JET 4) file, the offline reader's own, read
//   through mdbtools' libmdb. A JET table has no rowid, so records are visited
//   in the order the file holds them, which is the order the offline reader
//   wrote them (the order mdb-export shows). Its Unicode text is turned into
//   Windows-1252 bytes as it is read, one character for one ("?" for a
//   character that Windows-1252 lacks). A JET 4 file takes the two writes
//   (read flags, Outgoing records) through MerPsion's own page writer: a
//   Transaction gathers them and its commit writes a checked copy that takes
//   the file's place, the old file kept as merrow.bak (jet_engine.cpp). A JET
//   3 file, an encoded one, one with a password, and any Access file while
//   the offline reader's merrow.ldb lies beside it, refuse every write before
//   anything changes; callers that would write ask isReadOnlyStore() first,
//   before they touch any file.
// Anything else, and a database without any of the offline reader's tables,
// is not a message store.
//
// Text is bytes: a field reads as the store's Windows-1252 bytes, a null as
// "". A Yes/No field reads as 1 for true and 0 for false or null. Records are
// streamed one at a time; a table is never held in memory whole.
//
// Every call that can fail gives a platform::Status or platform::Result with
// the store's sentence as the reason and its StoreError::Kind as the code.
// The engines unwind from deep inside a damaged file by throwing StoreError;
// each call here catches it and gives it as its failure, so none leaves the
// store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace merpsion::store {

namespace detail {
class Engine;
class RecordStream;
class RecordLookup;
class FieldSetter;
class RecordAdder;
}  // namespace detail

// Table and field names of the store.
// The store's file name in its directory (found in any letter case).
inline constexpr std::string_view kStoreFileName = "merrow.mdb";
inline constexpr std::string_view kIniInfo = "INI Info";
inline constexpr std::string_view kMail = "Mail";
inline constexpr std::string_view kOutgoing = "Outgoing";

// Every store fault: one readable sentence naming the store path (and the
// table or field) and the reason.
class StoreError : public std::runtime_error {
 public:
  enum class Kind {
    CannotOpen,  // missing, not a file, unreadable
    NotAStore,   // neither engine's format, or none of the offline reader's tables
    Damaged,     // an Access file that is cut short or damaged
    ReadOnly,    // a write an Access file does not take (JET 3, a layout not kept)
    Locked,      // held by another program
    NoTable,
    NoField,
    Failed,  // anything else the engine reported
  };
  StoreError(Kind kind, std::string message, int code = 0)
      : std::runtime_error(std::move(message)), kind_(kind), code_(code) {}
  Kind kind() const { return kind_; }
  // The engine's own error code where it gave one (SQLite result codes).
  int code() const { return code_; }

 private:
  Kind kind_;
  int code_;
};

// A store failure as a platform::Status: the error's sentence as the
// reason, its kind as the code (compare it with a StoreError::Kind).
[[nodiscard]] platform::Status storeFailure(const StoreError& error);
// The category of those codes ("message store").
const std::error_category& storeErrorCategory();
std::error_code make_error_code(StoreError::Kind kind);

// How long an operation waits for a store that another program holds locked.
inline constexpr int kDefaultBusyTimeoutMs = 3000;

// True when the file at path is a store MerPsion can read but must not write
// now: a JET 3 or newer Access file, an encoded or password-protected one,
// or an Access file the offline reader has open (merrow.ldb beside it);
// judged by its first page and the lock file alone. Cheap: operations that
// write call it before they change any file.
bool isReadOnlyStore(const std::string& path);
// The message for an operation that would write into such a store: the file
// and the reason.
std::string readOnlyStoreText(const std::string& path);
// A progress line when the offline reader's lock file (merrow.ldb beside
// merrow.mdb, any letter case) says that it has the store open, else nullopt.
std::optional<std::string> readerLockNotice(const std::string& path);

class ScannedRecord;
class RecordReader;

// Records and unread records of one message table.
struct TableCounts {
  std::uint64_t records = 0;
  std::uint64_t unread = 0;  // Read false or null
};

using ScanVisit = std::function<bool(const ScannedRecord&)>;

// Whether a store holds a table (not a bool, so that it is never taken for
// whether the store could be asked).
enum class TablePresence { Absent, Present };
// Whether a table holds a field, the same way.
enum class FieldPresence { Absent, Present };
// Whether a record was found (by its identity, or its Message_ID).
enum class RecordPresence { Absent, Present };

// One open store file. Never creates the file or a table. A file name that
// differs only in letter case (MERROW.MDB) is found too.
class Database {
 public:
  // Opens the store at path; a failure is the store's sentence, its kind
  // the code (CannotOpen, NotAStore, Damaged, Locked, ...).
  [[nodiscard]] static platform::Result<std::unique_ptr<Database>> open(
      std::string path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
  // The store at path through an engine the caller opened on it (the tests
  // of one engine on a file that another would open).
  [[nodiscard]] static platform::Result<std::unique_ptr<Database>> open(
      std::string path, std::unique_ptr<detail::Engine> engine);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }
  // How long a statement waits for another program's lock, as opened.
  int busyTimeoutMs() const { return busyTimeoutMs_; }
  // True for a JET 3 Access file: every write is refused.
  bool readOnly() const;
  // True for an Access file: its library is not known to allow a second
  // reader of the file in the same program, so it is read on one thread.
  bool readsOnOneThread() const;

  // Tables and fields are matched without regard to ASCII letter case. A
  // failure to read the store's list of tables or fields is the store's
  // sentence, its kind the code.
  [[nodiscard]] platform::Result<TablePresence> hasTable(std::string_view table) const;
  // A failure to read the store's fields is the store's sentence, its kind
  // the code; a missing table holds no field.
  [[nodiscard]] platform::Result<FieldPresence> hasField(std::string_view table,
                                                         std::string_view field) const;
  // Field names of a table in their stored order; empty when there is no such table.
  [[nodiscard]] platform::Result<std::vector<std::string>> fields(std::string_view table) const;
  // Names of every table of the store.
  [[nodiscard]] platform::Result<std::vector<std::string>> tables() const;

  // Streams the given fields of every record of a table in the engine's
  // order (above), one record at a time: visit is called with each record and
  // returns false to stop early. The field names are resolved once, before the
  // first record. A failure is the store's sentence, its kind the code: a
  // missing table (NoTable) or field (NoField), a field of a kind that is
  // neither text, number nor Yes/No, a damaged file; what visit throws other
  // than a StoreError is thrown from here.
  [[nodiscard]] platform::Status scan(std::string_view table,
                                      const std::vector<std::string_view>& fields,
                                      const ScanVisit& visit) const;
  // The same over the unread records only: Read false or null (filtered by
  // the engine, in SQL on SQLite). The table needs a Read field.
  [[nodiscard]] platform::Status scanUnread(std::string_view table,
                                            const std::vector<std::string_view>& fields,
                                            const ScanVisit& visit) const;
  // scanUnread when unreadOnly, else scan.
  [[nodiscard]] platform::Status scanWith(bool unreadOnly, std::string_view table,
                                          const std::vector<std::string_view>& fields,
                                          const ScanVisit& visit) const;
  // One pass that chooses its records as it goes: choose sees each record
  // (every one, or the unread ones) with indexFields and returns whether it
  // is wanted; visit then sees the wanted one with textFields (numbered from
  // 0 in their own order) and returns false to stop. The text fields of the
  // records not wanted are not read from an SQLite store. A failure is as
  // scan's; what choose throws other than a StoreError ends the pass and is
  // thrown from here.
  [[nodiscard]] platform::Status scanChoosing(bool unreadOnly, std::string_view table,
                                              const std::vector<std::string_view>& indexFields,
                                              const std::vector<std::string_view>& textFields,
                                              const ScanVisit& choose,
                                              const ScanVisit& visit) const;
  // Counts a message table's records and unread records in one pass; a
  // failure is the store's sentence, its kind the code (NoTable, NoField for
  // a table without a Read field, Damaged, ...).
  [[nodiscard]] platform::Result<TableCounts> countRecords(std::string_view table) const;

 private:
  friend class Transaction;
  friend class FieldWriter;
  friend class RecordInserter;
  friend class RecordCursor;
  friend class RecordReader;
  // The ways of open, throwing StoreError.
  Database(std::string path, int busyTimeoutMs);
  Database(std::string path, std::unique_ptr<detail::Engine> engine);
  detail::Engine& engine() const { return *engine_; }
  // The scans, throwing StoreError.
  void scanRecords(bool unreadOnly, std::string_view table,
                   const std::vector<std::string_view>& fields, const ScanVisit& visit) const;
  void scanChoosingRecords(bool unreadOnly, std::string_view table,
                           const std::vector<std::string_view>& indexFields,
                           const std::vector<std::string_view>& textFields, const ScanVisit& choose,
                           const ScanVisit& visit) const;
  // The fields of a table (none when there is no such table); throws StoreError.
  std::vector<std::string> fieldsOf(std::string_view table) const;
  // The schema as the store held it when first asked; tables and fields are
  // read once for the life of the Database.
  const std::vector<std::string>& knownTables() const;
  const std::vector<std::string>& knownFields(const std::string& table) const;
  std::string storedTable(std::string_view table) const;
  std::vector<std::string> storedFields(const std::string& table,
                                        const std::vector<std::string_view>& fields) const;

  std::string path_;
  int busyTimeoutMs_;
  std::unique_ptr<detail::Engine> engine_;
  mutable std::optional<std::vector<std::string>> tables_;
  mutable std::map<std::string, std::vector<std::string>> fields_;
  mutable bool fieldsRead_ = false;
};

// All or nothing: begins (taking the write lock) when constructed, rolls back
// when destroyed unless commit() ran. On an Access file the changes are
// gathered and commit() writes them all through a checked copy, or none.
class Transaction {
 public:
  // Begins one; a failure is the store's sentence, its kind the code
  // (ReadOnly for a store that takes no writes, Locked, ...).
  [[nodiscard]] static platform::Result<std::unique_ptr<Transaction>> begin(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Saves the changes; a failure (the store's sentence, its kind the code)
  // saved none of them, and the destructor rolls back what is left.
  [[nodiscard]] platform::Status commit();

 private:
  // begin's way, throwing StoreError.
  explicit Transaction(Database& db);
  Database& db_;
  bool done_ = false;
};

using FieldValue = std::variant<std::string, std::int64_t>;
// Whether a field of a record holds a value or is null.
enum class FieldValueKind { Value, Null };

// One record as a scan or a RecordReader sees it, valid only during the
// visit; the texts it hands out are valid until the visit returns. Fields are
// numbered from 0 in the order they were asked for. A field of a damaged
// Access record throws StoreError as it is read: the scan or the read that
// called the visit catches it and gives it as its failure, so a visit lets
// it pass.
class ScannedRecord {
 public:
  explicit ScannedRecord(const detail::RecordStream& row) : row_(row) {}
  // The record's identity within the open Database: the rowid on SQLite, the
  // record's page and row on an Access file. RecordReader and FieldWriter
  // take it.
  std::int64_t recordId() const;
  bool isNull(int field) const;
  // The field as text; a null reads as "". A number reads as its decimal text.
  std::string_view text(int field) const;
  // A Yes/No field: 1 when true, 0 when false or null.
  int yesNo(int field) const;

 private:
  const detail::RecordStream& row_;
};

// Reads further fields (the body pieces Mes1 to Mes6, say) of records that a
// scan of the same Database visited, by their recordId, without reading the
// other records again. The fields are resolved once. It may be used during
// that scan's visit or after it.
class RecordReader {
 public:
  // Fails (the store's sentence, its kind the code) for a missing table or
  // field.
  [[nodiscard]] static platform::Result<std::unique_ptr<RecordReader>> open(
      const Database& db, std::string_view table, const std::vector<std::string_view>& fields);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  // Calls visit with the record (Present), or gives Absent when the table
  // holds no record of that identity. A failure to read it is the store's
  // sentence, its kind the code; what visit throws other than a StoreError
  // is thrown from here.
  [[nodiscard]] platform::Result<RecordPresence> read(
      std::int64_t recordId, const std::function<void(const ScannedRecord&)>& visit);

 private:
  // open's way, throwing StoreError.
  RecordReader(const Database& db, std::string_view table,
               const std::vector<std::string_view>& fields);
  std::unique_ptr<detail::RecordLookup> lookup_;
};

// Sets one field of records chosen by recordId, through one prepared
// statement, for changing many records quickly (inside a Transaction).
class FieldWriter {
 public:
  // Fails (the store's sentence, its kind the code) when the table or the
  // field is missing, or the Access file's writer does not keep this field
  // (not Yes/No, or part of an index).
  [[nodiscard]] static platform::Result<std::unique_ptr<FieldWriter>> open(Database& db,
                                                                           std::string_view table,
                                                                           std::string_view field);
  ~FieldWriter();
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;
  // A failure is the store's, and the record was not changed.
  [[nodiscard]] platform::Status set(std::int64_t recordId, const FieldValue& value);

 private:
  // open's way, throwing StoreError.
  FieldWriter(Database& db, std::string_view table, std::string_view field);
  std::unique_ptr<detail::FieldSetter> setter_;
};

// Adds records to one table through one prepared statement, for saving many
// records quickly (inside a Transaction, so that they are saved together).
// The fields are resolved once.
class RecordInserter {
 public:
  // Fails (the store's sentence, its kind the code) when the table or a
  // field is missing, or the Access file's writer does not keep this table
  // (an index other than the AutoNumber primary key, a field of a kind it
  // does not write).
  [[nodiscard]] static platform::Result<std::unique_ptr<RecordInserter>> open(
      Database& db, std::string_view table, const std::vector<std::string_view>& fields);
  ~RecordInserter();
  RecordInserter(const RecordInserter&) = delete;
  RecordInserter& operator=(const RecordInserter&) = delete;
  // Adds one record with values for the fields, in their order; a failure
  // is the store's, and then this record was not added.
  [[nodiscard]] platform::Status add(const std::vector<FieldValue>& values);

 private:
  // open's way, throwing StoreError.
  RecordInserter(Database& db, std::string_view table, const std::vector<std::string_view>& fields);
  std::unique_ptr<detail::RecordAdder> adder_;
};

// A record cursor: a database path, a record source (one table) and a current
// position, either one record or the end. Setting the path or the source takes
// effect at the next reload.
class RecordCursor {
 public:
  RecordCursor();
  ~RecordCursor();
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  void setDatabasePath(std::string path);
  void setRecordSource(std::string table);
  const std::string& databasePath() const { return path_; }
  const std::string& recordSource() const { return source_; }
  void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }

  // Every step below that can fail gives the store's sentence, its kind the
  // code: a missing store, table or field, one that cannot be read or
  // written, or no current record where one is needed.

  // Opens the record source (again, from a path or source set since) and
  // stands on its first record, or at the end when the table is empty.
  [[nodiscard]] platform::Status open();
  bool atEnd() const;
  // Stands on the first record again (opening the source if it is not open).
  [[nodiscard]] platform::Status moveFirst();
  // Stands on the next record, or at the end; at the end it stays there.
  [[nodiscard]] platform::Status moveNext();

  // The current record's field as text; a null reads as "". A number reads as
  // its decimal text.
  [[nodiscard]] platform::Result<std::string> text(std::string_view field) const;
  // A Yes/No field: 1 when true, 0 when false or null.
  [[nodiscard]] platform::Result<int> yesNo(std::string_view field) const;
  // Whether the current record's field is null.
  [[nodiscard]] platform::Result<FieldValueKind> valueKind(std::string_view field) const;
  // The identity of the current record (see ScannedRecord::recordId).
  [[nodiscard]] platform::Result<std::int64_t> recordId() const;

  // Stands on the first record whose Message_ID equals messageId exactly (the
  // whole text, compared as a value): Present. Absent when none does, and
  // then it stays put.
  [[nodiscard]] platform::Result<RecordPresence> findFirst(std::string_view messageId);

  // Gives one field of the current record a new value and saves the record.
  [[nodiscard]] platform::Status editAndSave(std::string_view field, const FieldValue& value);
  // Adds a new record with the given field values and saves it.
  [[nodiscard]] platform::Status addAndSave(
      const std::vector<std::pair<std::string, FieldValue>>& values);

  // The connection of the last successful open, for transactions and direct
  // work; only after one.
  Database& database();
  // Closes the table and the connection.
  void close();

 private:
  // The steps above, throwing StoreError.
  void reload();
  int columnIndex(std::string_view field) const;
  void requireRecord(std::string_view doing) const;
  void openFrom(std::optional<std::int64_t> record);

  std::string path_ = "d:\\merrow\\merrow.mdb";
  std::string source_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  std::unique_ptr<Database> db_;
  std::unique_ptr<detail::RecordStream> stream_;
  std::vector<std::string> columns_;
  std::string openSource_;
  bool atEnd_ = true;
};

// "name" with every inner double quote doubled: an SQL identifier.
std::string quoteIdentifier(std::string_view name);

}  // namespace merpsion::store

template <>
struct std::is_error_code_enum<merpsion::store::StoreError::Kind> : std::true_type {};
