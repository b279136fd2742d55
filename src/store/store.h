// The message store of the offline reader (merrow.mdb, an SQLite file) as the
// program sees it: record cursors over its tables. This is the only code that
// speaks SQL. Identifiers are always quoted, values always bound, and records
// are streamed in rowid order one step at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace merpsion::store {

// Table and field names of the store.
inline constexpr std::string_view kIniInfo = "INI Info";
inline constexpr std::string_view kMail = "Mail";
inline constexpr std::string_view kOutgoing = "Outgoing";

// Every store fault: one readable sentence naming the store path and the reason.
class StoreError : public std::runtime_error {
 public:
  enum class Kind { CannotOpen, NotSqlite, AccessFile, Locked, NoTable, NoField, Failed };
  StoreError(Kind kind, std::string message, int sqliteCode = 0)
      : std::runtime_error(std::move(message)), kind_(kind), sqliteCode_(sqliteCode) {}
  Kind kind() const { return kind_; }
  int sqliteCode() const { return sqliteCode_; }

 private:
  Kind kind_;
  int sqliteCode_;
};

// How long an operation waits for a store that another program holds locked.
inline constexpr int kDefaultBusyTimeoutMs = 3000;

class ScannedRecord;

// One open connection to a store file. Never creates the file or a table.
class Database {
 public:
  explicit Database(std::string path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  bool hasTable(std::string_view table) const;
  // Field names of a table in their stored order; empty when there is no such table.
  std::vector<std::string> fields(std::string_view table) const;
  // Names of every table of the store.
  std::vector<std::string> tables() const;

  // Streams the given fields of every record of a table in rowid order, one
  // record at a time: visit is called with each record and returns false to
  // stop early. Throws StoreError for a missing table or field.
  void scan(std::string_view table, const std::vector<std::string_view>& fields,
            const std::function<bool(const ScannedRecord&)>& visit) const;

  // Builds the StoreError for the last failure of this connection.
  [[noreturn]] void fail(std::string_view doing, int code) const;

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// All or nothing: begins (taking the write lock) when constructed, rolls back
// when destroyed unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

using FieldValue = std::variant<std::string, std::int64_t>;

// One record as Database::scan sees it, valid only during the visit. Fields
// are numbered from 0 in the order the scan asked for them.
class ScannedRecord {
 public:
  explicit ScannedRecord(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::int64_t recordId() const;
  bool isNull(int field) const;
  // The field as text; a null reads as "".
  std::string_view text(int field) const;
  // A Yes/No field: 1 when non-zero, 0 when zero or null.
  int yesNo(int field) const;

 private:
  sqlite3_stmt* stmt_;
};

// Sets one field of records chosen by rowid, through one prepared statement,
// for changing many records quickly (inside a Transaction).
class FieldWriter {
 public:
  // Throws StoreError when the table or the field is missing.
  FieldWriter(Database& db, std::string_view table, std::string_view field);
  ~FieldWriter();
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;
  void set(std::int64_t recordId, const FieldValue& value);

 private:
  Database& db_;
  std::string table_;
  sqlite3_stmt* stmt_ = nullptr;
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

  // Opens the record source and stands on its first record, or at the end when
  // the table is empty. Throws StoreError when the store or table is missing.
  void reload();
  bool atEnd() const;
  void moveFirst();
  void moveNext();

  // The current record's field as text; a null reads as "". A number reads as
  // its decimal text.
  std::string text(std::string_view field) const;
  // A Yes/No field: 1 when non-zero, 0 when zero or null.
  int yesNo(std::string_view field) const;
  // True when the current record's field is null.
  bool isNull(std::string_view field) const;
  // The rowid of the current record.
  std::int64_t recordId() const;

  // Stands on the first record whose Message_ID equals messageId exactly (the
  // whole text, bound as a value). Returns false and stays put when none does.
  bool findFirst(std::string_view messageId);

  // Gives one field of the current record a new value and saves the record.
  void editAndSave(std::string_view field, const FieldValue& value);
  // Adds a new record with the given field values and saves it.
  void addAndSave(const std::vector<std::pair<std::string, FieldValue>>& values);

  // The connection of the last reload, for transactions and direct work.
  Database& database();
  // Closes the table and the connection.
  void close();

 private:
  int columnIndex(std::string_view field) const;
  void step();
  void requireRecord(std::string_view doing) const;
  void prepareFrom(std::int64_t firstRowid);

  std::string path_ = "d:\\merrow\\merrow.mdb";
  std::string source_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  std::unique_ptr<Database> db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> columns_;
  std::string openSource_;
  bool atEnd_ = true;
};

// "name" with every inner double quote doubled: an SQL identifier.
std::string quoteIdentifier(std::string_view name);

}  // namespace merpsion::store
