#include "store/store.h"

#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "platform/files.h"

namespace merpsion::store {

namespace {

std::string storeName(const std::string& path) {
  return "The message store " + path;
}

// Reads the start of the file to tell an SQLite store from an Access (JET)
// file or anything else, so that the message says what the file is.
void checkHeader(const std::string& path) {
  const auto kind = platform::entryKind(path);
  if (kind == platform::EntryKind::None)
    throw StoreError(StoreError::Kind::CannotOpen,
                     storeName(path) + " could not be opened: the file does not exist.");
  if (kind != platform::EntryKind::File)
    throw StoreError(StoreError::Kind::CannotOpen,
                     storeName(path) + " could not be opened: it is not a file.");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw StoreError(StoreError::Kind::CannotOpen,
                     storeName(path) + " could not be opened: the file cannot be read.");
  char head[32] = {};
  in.read(head, sizeof head);
  const auto got = static_cast<std::size_t>(in.gcount());
  const std::string_view h(head, got);
  if (h.size() >= 16 && h.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return;
  if (h.size() >= 19 &&
      (h.substr(4, 15) == "Standard Jet DB" || h.substr(4, 15) == "Standard ACE DB"))
    throw StoreError(StoreError::Kind::AccessFile,
                     storeName(path) +
                         " is a Microsoft Access (JET) database; MerPsion reads the store "
                         "only as an SQLite database.");
  if (got == 0) return;  // an empty file is a valid, empty SQLite database
  throw StoreError(StoreError::Kind::NotSqlite,
                   storeName(path) + " could not be opened: it is not an SQLite database.");
}

bool isBusy(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A Yes/No value: 1 when non-zero, 0 when zero or null.
int yesNoAt(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i) != 0 ? 1 : 0;
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i) != 0.0 ? 1 : 0;
    default: {
      // A text or blob Yes/No: true unless it reads as the number zero.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      if (!p || !*p) return 0;
      char* end = nullptr;
      const double v = std::strtod(p, &end);
      return (end != p && v == 0.0) ? 0 : 1;
    }
  }
}

void bindValue(sqlite3_stmt* stmt, int index, const FieldValue& value) {
  if (const auto* s = std::get_if<std::string>(&value))
    sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(value));
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------- Database

Database::Database(std::string path, int busyTimeoutMs) : path_(std::move(path)) {
  checkHeader(path_);
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(StoreError::Kind::CannotOpen,
                     storeName(path_) + " could not be opened: " + reason + ".", rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // Reading the schema proves the file is a database we can use.
  Statement s;
  const int prc =
      sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_schema", -1, &s.stmt, nullptr);
  const int src = prc == SQLITE_OK ? sqlite3_step(s.stmt) : prc;
  if (src != SQLITE_ROW) {
    const std::string reason = sqlite3_errmsg(db_);
    sqlite3_finalize(s.stmt);
    s.stmt = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    if (isBusy(src))
      throw StoreError(StoreError::Kind::Locked,
                       storeName(path_) +
                           " is locked by another program (is the offline reader writing to "
                           "it?); nothing was changed.",
                       src);
    throw StoreError(StoreError::Kind::NotSqlite,
                     storeName(path_) + " could not be opened: " + reason + ".", src);
  }
}

Database::~Database() {
  sqlite3_close(db_);
}

void Database::fail(std::string_view doing, int code) const {
  if (isBusy(code))
    throw StoreError(StoreError::Kind::Locked,
                     storeName(path_) +
                         " is locked by another program (is the offline reader writing to "
                         "it?); nothing was changed.",
                     code);
  throw StoreError(
      StoreError::Kind::Failed,
      storeName(path_) + " could not " + std::string(doing) + ": " + sqlite3_errmsg(db_) + ".",
      code);
}

std::vector<std::string> Database::fields(std::string_view table) const {
  std::vector<std::string> out;
  Statement s;
  int rc = sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?) ORDER BY cid", -1,
                              &s.stmt, nullptr);
  if (rc != SQLITE_OK) fail("read its tables", rc);
  sqlite3_bind_text(s.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)));
  if (rc != SQLITE_DONE) fail("read its tables", rc);
  return out;
}

bool Database::hasTable(std::string_view table) const {
  Statement s;
  int rc = sqlite3_prepare_v2(
      db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", -1,
      &s.stmt, nullptr);
  if (rc != SQLITE_OK) fail("read its tables", rc);
  sqlite3_bind_text(s.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) fail("read its tables", rc);
  return false;
}

std::vector<std::string> Database::tables() const {
  std::vector<std::string> out;
  Statement s;
  int rc =
      sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid",
                         -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) fail("read its tables", rc);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)));
  if (rc != SQLITE_DONE) fail("read its tables", rc);
  return out;
}

namespace {

// The stored spelling of a table's field, matched without regard to ASCII
// letter case as the engine does; throws NoField when there is none.
std::string requireField(const Database& db, std::string_view table, std::string_view field) {
  if (!db.hasTable(table))
    throw StoreError(StoreError::Kind::NoTable,
                     storeName(db.path()) + " has no table \"" + std::string(table) + "\".");
  for (const auto& f : db.fields(table))
    if (f.size() == field.size() &&
        sqlite3_strnicmp(f.c_str(), field.data(), static_cast<int>(field.size())) == 0)
      return f;
  throw StoreError(StoreError::Kind::NoField, "The table \"" + std::string(table) + "\" of the " +
                                                  storeName(db.path()).substr(4) +
                                                  " has no field \"" + std::string(field) + "\".");
}

}  // namespace

void Database::scan(std::string_view table, const std::vector<std::string_view>& fields,
                    const std::function<bool(const ScannedRecord&)>& visit) const {
  std::string sql = "SELECT rowid";
  for (const auto field : fields) sql += ", " + quoteIdentifier(requireField(*this, table, field));
  sql += " FROM " + quoteIdentifier(table) + " ORDER BY rowid";
  const std::string doing = "read the table \"" + std::string(table) + "\"";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) fail(doing, rc);
  const ScannedRecord record(s.stmt);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
    if (!visit(record)) return;
  if (rc != SQLITE_DONE) fail(doing, rc);
}

// ---------------------------------------------------------------- ScannedRecord

std::int64_t ScannedRecord::recordId() const {
  return sqlite3_column_int64(stmt_, 0);
}

bool ScannedRecord::isNull(int field) const {
  return sqlite3_column_type(stmt_, field + 1) == SQLITE_NULL;
}

std::string_view ScannedRecord::text(int field) const {
  const auto* p = sqlite3_column_text(stmt_, field + 1);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, field + 1)));
}

int ScannedRecord::yesNo(int field) const {
  return yesNoAt(stmt_, field + 1);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : db_(db) {
  const int rc = sqlite3_exec(db_.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db_.fail("begin a change", rc);
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  const int rc = sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db_.fail("save the changes", rc);
  done_ = true;
}

// ---------------------------------------------------------------- FieldWriter

FieldWriter::FieldWriter(Database& db, std::string_view table, std::string_view field)
    : db_(db), table_(table) {
  const std::string sql = "UPDATE " + quoteIdentifier(table) + " SET " +
                          quoteIdentifier(requireField(db, table, field)) + " = ? WHERE rowid = ?";
  const int rc = sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) db_.fail("save a change to \"" + table_ + "\"", rc);
}

FieldWriter::~FieldWriter() {
  sqlite3_finalize(stmt_);
}

void FieldWriter::set(std::int64_t recordId, const FieldValue& value) {
  sqlite3_reset(stmt_);
  bindValue(stmt_, 1, value);
  sqlite3_bind_int64(stmt_, 2, recordId);
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_DONE) {
    sqlite3_reset(stmt_);
    db_.fail("save a change to \"" + table_ + "\"", rc);
  }
}

// ---------------------------------------------------------------- RecordCursor

RecordCursor::RecordCursor() = default;
RecordCursor::~RecordCursor() {
  close();
}

void RecordCursor::setDatabasePath(std::string path) {
  path_ = std::move(path);
}
void RecordCursor::setRecordSource(std::string table) {
  source_ = std::move(table);
}

void RecordCursor::close() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  db_.reset();
  columns_.clear();
  openSource_.clear();
  atEnd_ = true;
}

Database& RecordCursor::database() {
  if (!db_) db_ = std::make_unique<Database>(path_, busyTimeoutMs_);
  return *db_;
}

void RecordCursor::reload() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  atEnd_ = true;
  if (db_ && db_->path() != path_) db_.reset();
  Database& db = database();
  if (!db.hasTable(source_))
    throw StoreError(StoreError::Kind::NoTable,
                     storeName(path_) + " has no table \"" + source_ + "\".");
  openSource_ = source_;
  prepareFrom(INT64_MIN);
}

void RecordCursor::prepareFrom(std::int64_t firstRowid) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  const std::string sql =
      "SELECT rowid, * FROM " + quoteIdentifier(openSource_) + " WHERE rowid >= ? ORDER BY rowid";
  const int rc = sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) db_->fail("read the table \"" + openSource_ + "\"", rc);
  sqlite3_bind_int64(stmt_, 1, firstRowid);
  columns_.clear();
  const int n = sqlite3_column_count(stmt_);
  for (int i = 1; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt_, i));
  step();
}

void RecordCursor::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    atEnd_ = false;
  } else if (rc == SQLITE_DONE) {
    atEnd_ = true;
  } else {
    atEnd_ = true;
    db_->fail("read the table \"" + openSource_ + "\"", rc);
  }
}

bool RecordCursor::atEnd() const {
  return atEnd_;
}

void RecordCursor::moveFirst() {
  if (!db_ || openSource_.empty())
    reload();
  else
    prepareFrom(INT64_MIN);
}

void RecordCursor::moveNext() {
  if (stmt_ && !atEnd_) step();
}

int RecordCursor::columnIndex(std::string_view field) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == field) return static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].size() == field.size() &&
        sqlite3_strnicmp(columns_[i].c_str(), std::string(field).c_str(),
                         static_cast<int>(field.size())) == 0)
      return static_cast<int>(i) + 1;
  throw StoreError(StoreError::Kind::NoField, "The table \"" + openSource_ + "\" of the " +
                                                  storeName(path_).substr(4) + " has no field \"" +
                                                  std::string(field) + "\".");
}

void RecordCursor::requireRecord(std::string_view doing) const {
  if (!stmt_ || atEnd_)
    throw StoreError(StoreError::Kind::Failed,
                     storeName(path_) + " could not " + std::string(doing) +
                         ": no record is current in \"" + openSource_ + "\".");
}

std::string RecordCursor::text(std::string_view field) const {
  requireRecord("read a field");
  const int i = columnIndex(field);
  const auto* p = sqlite3_column_text(stmt_, i);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

int RecordCursor::yesNo(std::string_view field) const {
  requireRecord("read a field");
  return yesNoAt(stmt_, columnIndex(field));
}

bool RecordCursor::isNull(std::string_view field) const {
  requireRecord("read a field");
  return sqlite3_column_type(stmt_, columnIndex(field)) == SQLITE_NULL;
}

std::int64_t RecordCursor::recordId() const {
  requireRecord("read a record");
  return sqlite3_column_int64(stmt_, 0);
}

bool RecordCursor::findFirst(std::string_view messageId) {
  if (!db_ || openSource_.empty()) reload();
  columnIndex("Message_ID");  // reports a table without the field
  Statement s;
  const std::string sql = "SELECT rowid FROM " + quoteIdentifier(openSource_) +
                          " WHERE \"Message_ID\" = ? ORDER BY rowid LIMIT 1";
  int rc = sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) db_->fail("search the table \"" + openSource_ + "\"", rc);
  sqlite3_bind_text(s.stmt, 1, messageId.data(), static_cast<int>(messageId.size()),
                    SQLITE_TRANSIENT);
  rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) db_->fail("search the table \"" + openSource_ + "\"", rc);
  prepareFrom(sqlite3_column_int64(s.stmt, 0));
  return true;
}

void RecordCursor::editAndSave(std::string_view field, const FieldValue& value) {
  requireRecord("save a record");
  columnIndex(field);
  const std::int64_t id = recordId();
  Statement s;
  const std::string sql = "UPDATE " + quoteIdentifier(openSource_) + " SET " +
                          quoteIdentifier(field) + " = ? WHERE rowid = ?";
  const std::string doing = "save a change to \"" + openSource_ + "\"";
  int rc = sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) db_->fail(doing, rc);
  bindValue(s.stmt, 1, value);
  sqlite3_bind_int64(s.stmt, 2, id);
  rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE) db_->fail(doing, rc);
}

void RecordCursor::addAndSave(const std::vector<std::pair<std::string, FieldValue>>& values) {
  if (!db_ || openSource_.empty()) reload();
  const auto known = db_->fields(openSource_);
  std::string names, marks;
  for (const auto& [name, value] : values) {
    bool found = false;
    for (const auto& k : known) found = found || sqlite3_stricmp(k.c_str(), name.c_str()) == 0;
    if (!found)
      throw StoreError(StoreError::Kind::NoField, "The table \"" + openSource_ + "\" of the " +
                                                      storeName(path_).substr(4) +
                                                      " has no field \"" + name + "\".");
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoteIdentifier(name);
    marks += "?";
  }
  Statement s;
  const std::string sql =
      "INSERT INTO " + quoteIdentifier(openSource_) + " (" + names + ") VALUES (" + marks + ")";
  const std::string doing = "save a new record in \"" + openSource_ + "\"";
  int rc = sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK) db_->fail(doing, rc);
  for (std::size_t i = 0; i < values.size(); ++i)
    bindValue(s.stmt, static_cast<int>(i) + 1, values[i].second);
  rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE) db_->fail(doing, rc);
}

}  // namespace merpsion::store
