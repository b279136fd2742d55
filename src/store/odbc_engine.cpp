// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC engine: on Windows the engine for Access (JET) files, which the
// Microsoft Access Driver (*.mdb) reads and writes with the real Access
// engine. It speaks the SQL that Access and SQLite both accept, so that the
// same statements are tested on Linux through unixODBC and the SQLite ODBC
// driver: [bracketed] names, ? parameters, IIF, Yes/No compared with 0 (Access
// keeps true as -1, other stores 1), no TOP or LIMIT (the first row of an
// ordered result is fetched and the cursor closed), one transaction per run
// (autocommit off from begin() to SQLEndTran). Records are identified and
// ordered by their "ID" field (an AutoNumber in Access, the rowid in SQLite).
// Texts are read with SQLGetData in pieces, so a memo of any length comes in
// whole, as the driver's ANSI bytes (the store's cp1252).
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#ifdef _WIN32
#include "platform/wide-win32.h"
#endif
#include "store/engine.h"
#include "store/errors.h"

namespace merpsion::store::detail {

namespace {

// Turns the store's operations on tables and records into ODBC calls, keeping one connection for
// the engine's whole life. Each operation builds its SQL from bracketed names and "?" marks,
// prepares a statement, binds values through Parameters and executes it; rows come back as text
// through fetch() and getText(). Streams, lookups, setters and adders each own a statement but
// borrow the engine, so they must be gone before it is. Failures pass through one place that tells
// a locked file from other faults, with the diagnostics read before the handle is freed. Changes
// belong between begin() and commit() or rollback(), and selected records carry this field as
// their first column.
constexpr std::string_view kRecordId = "ID";

// What an ODBC call said when it failed: the first diagnostic record.
struct Diagnostic {
  std::string state;  // SQLSTATE, five characters
  long native = 0;
  std::string message;
};

// State and native code come from the first record, which ODBC ranks highest, while the messages
// of the records read are joined with "; ". The handle must still be allocated, and no other ODBC
// call may have been made on it since the failure, because each call replaces its diagnostics.
Diagnostic diagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message,
                                        &length) == SQL_SUCCESS;
       ++i) {
    if (i == 1) {
      d.state = reinterpret_cast<const char*>(state);
      d.native = static_cast<long>(native);
    }
    if (!d.message.empty()) d.message += "; ";
    d.message += reinterpret_cast<const char*>(message);
  }
  // Callers put the message straight into the error text, so it is never left empty.
  if (d.message.empty()) d.message = "the ODBC driver gave no reason";
  return d;
}

// SQL_SUCCESS_WITH_INFO counts as success: it brings a warning, such as a cut text in getText(),
// and the result is still usable. SQL_NO_DATA is not included, so callers that expect it test for
// it themselves.
bool ok(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// A file another program holds: Access says it is opened exclusively or
// locked (JET errors 3006, 3008, 3045, 3050, 3051, 3218, 3260), SQLite that
// it is busy or locked; timeouts count too.
bool isLockedFault(const Diagnostic& d) {
  // Three signs are tried: the SQLSTATE of a timeout, the driver's own code, then words in the
  // message. The words catch drivers whose codes are not in the list; "Database is locked", for
  // example, matches through "locked" once it is in lower case.
  const std::string text = platform::asciiLower(d.message);
  if (d.state == "HYT00" || d.state == "HYT01") return true;
  for (const long code :
       {-1032L, -1033L, -1102L, -1302L, -1045L, 3006L, 3008L, 3045L, 3050L, 3051L, 3218L, 3260L})
    if (d.native == code) return true;
  return text.find("locked") != std::string::npos ||
         text.find("exclusively") != std::string::npos ||
         text.find("database is busy") != std::string::npos;
}

// A name inside [ and ]: Access allows no "]" in a name, and SQLite's
// bracket form has no way to write one, so such a name is refused.
std::string bracketed(const std::string& path, std::string_view name) {
  // Names cannot be bound as parameters and go into the SQL text itself, so a "]" would end the
  // name early and turn the rest into SQL.
  if (name.find(']') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    throw failed(path, "name the field or table \"" + std::string(name) + "\"",
                 "the name holds a character that Access does not allow");
  return "[" + std::string(name) + "]";
}

// One statement handle, freed when it goes.
class Statement {
 public:
  Statement() = default;
  explicit Statement(SQLHSTMT h) : h_(h) {}
  ~Statement() {
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  // The source is left with a null handle, which its destructor skips, so a handle is freed once.
  Statement(Statement&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  // Swapping hands this object's former handle to the other one, whose destructor frees it.
  Statement& operator=(Statement&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  SQLHSTMT get() const { return h_; }

 private:
  SQLHSTMT h_ = nullptr;
};

// The values bound to a statement's parameters live here until it has run.
class Parameters {
 public:
  // Frees buffers whose addresses the statement may still hold from its last run. Every parameter
  // must therefore be bound again before the statement is executed.
  void clear() {
    texts_.clear();
    numbers_.clear();
    lengths_.clear();
  }
  void bindText(const class OdbcEngine& engine, SQLHSTMT st, std::string_view text,
                std::string_view doing);
  void bindNumber(const class OdbcEngine& engine, SQLHSTMT st, std::int64_t value, bool yesNo,
                  std::string_view doing);
  // A value that is not a text must be a whole number; yesNo matters just for numbers, as a text
  // is bound the same way either way.
  void bindValue(const class OdbcEngine& engine, SQLHSTMT st, const FieldValue& value, bool yesNo,
                 std::string_view doing) {
    if (const auto* s = std::get_if<std::string>(&value))
      bindText(engine, st, *s, doing);
    else
      bindNumber(engine, st, std::get<std::int64_t>(value), yesNo, doing);
  }

 private:
  // ODBC numbers parameters from 1 in the order of the "?" marks. Both kinds of value add one
  // entry to lengths_, so its size counts them together: a text and then a number get 1 and 2.
  // Call it before adding the new entry.
  SQLUSMALLINT next() const { return static_cast<SQLUSMALLINT>(lengths_.size() + 1); }
  // Stable addresses: a deque-like list of owned buffers.
  std::vector<std::unique_ptr<std::string>> texts_;
  // The driver keeps the address of each number and reads it at execution. Growing the vector
  // moves the pointers, not the numbers they own.
  std::vector<std::unique_ptr<std::int64_t>> numbers_;
  std::vector<std::unique_ptr<SQLLEN>> lengths_;
};

// Owner of the environment and connection handles. The statement-based classes below call back
// into its public execute(), fetch(), getText() and fail(), so that errors are reported alike
// everywhere.
class OdbcEngine final : public Engine {
 public:
  OdbcEngine(const std::string& connection, const std::string& path, const std::string& driverName)
      : path_(path) {
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
      throw cannotOpen(path_, "the ODBC driver manager cannot be used");
    // The version must be declared before a connection handle is allocated, or the driver manager
    // refuses the allocation.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      // The diagnostics are copied first, because release() frees the handle they belong to.
      // release() is called by hand, since a destructor does not run for an object whose
      // constructor throws.
      const Diagnostic d = diagnosticOf(SQL_HANDLE_ENV, env_);
      release();
      throw cannotOpen(path_, d.message);
    }
    const SQLRETURN rc = connect(connection);
    if (!ok(rc)) {
      const Diagnostic d = diagnosticOf(SQL_HANDLE_DBC, dbc_);
      release();
      // IM002/IM003: Windows' driver manager; unixODBC says it cannot open the library.
      if (d.state == "IM002" || d.state == "IM003" ||
          d.message.find("Can't open lib") != std::string::npos)
        throw cannotOpen(path_, "the ODBC driver \"" + driverName +
                                    "\" that reads Access files is not installed on this "
                                    "system (" +
                                    d.message + ")");
      // Tested after the missing driver, so that a file held by another program is reported as
      // locked and not as one that cannot be opened.
      if (isLockedFault(d)) throw locked(path_, static_cast<int>(d.native));
      throw cannotOpen(path_, d.message, static_cast<int>(d.native));
    }
  }
  ~OdbcEngine() override { release(); }

  SQLRETURN connect(const std::string& connection) {
#ifdef _WIN32
    // A path outside ASCII goes in wide characters, so that it reaches the
    // driver whatever the ANSI code page; an ASCII one in the narrow form,
    // which every driver takes (the Linux SQLite driver behind wine's odbc32
    // takes no other).
    if (std::any_of(connection.begin(), connection.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      // The text is a local copy because the call takes a pointer to characters that are not
      // const. The sizes passed below count wide characters, not bytes.
      std::wstring text = platform::win32::widen(connection);
      SQLWCHAR out[1024] = {};
      SQLSMALLINT outLength = 0;
      return SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                               static_cast<SQLSMALLINT>(text.size()), out, 1024, &outLength,
                               SQL_DRIVER_NOPROMPT);
    }
#endif
    std::string text = connection;
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT makes an incomplete connection string fail, where the driver could
    // otherwise open a dialog.
    return SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                            static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &outLength,
                            SQL_DRIVER_NOPROMPT);
  }
  // A copy would hold the same handles and free them a second time.
  OdbcEngine(const OdbcEngine&) = delete;
  OdbcEngine& operator=(const OdbcEngine&) = delete;

  // Takes the handle on which the call failed: the connection when a statement could not be
  // allocated, the statement for work done on it. It always throws, so callers need no return
  // after it.
  [[noreturn]] void fail(std::string_view doing, SQLSMALLINT type, SQLHANDLE handle) const {
    const Diagnostic d = diagnosticOf(type, handle);
    if (isLockedFault(d)) throw locked(path_, static_cast<int>(d.native));
    throw failed(path_, doing, d.message, static_cast<int>(d.native));
  }

  // The result is still unprepared; the catalogue calls in tables() and columnsOf() run on it
  // directly, and prepare() builds on it.
  Statement statement(std::string_view doing) const {
    SQLHSTMT h = nullptr;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) fail(doing, SQL_HANDLE_DBC, dbc_);
    return Statement(h);
  }

  Statement prepare(const std::string& sql, std::string_view doing) const {
    Statement s = statement(doing);
    // SQLPrepare takes a pointer to characters that are not const, hence the copy. If it fails, s
    // is still alive while fail() reads its diagnostics and is freed as the exception leaves.
    std::string text = sql;
    if (!ok(SQLPrepare(s.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size()))))
      fail(doing, SQL_HANDLE_STMT, s.get());
    return s;
  }

  void execute(SQLHSTMT st, std::string_view doing) const {
    const SQLRETURN rc = SQLExecute(st);
    // ODBC 3 answers SQL_NO_DATA when an UPDATE matches no record, so setting a field of an ID
    // that does not exist raises no error here.
    if (!ok(rc) && rc != SQL_NO_DATA) fail(doing, SQL_HANDLE_STMT, st);
  }

  // Fetches the next row; false at the end.
  bool fetch(SQLHSTMT st, std::string_view doing) const {
    const SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) return false;
    if (!ok(rc)) fail(doing, SQL_HANDLE_STMT, st);
    return true;
  }

  // The text of one column of the current row, in pieces of any length;
  // false when it is null.
  bool getText(SQLHSTMT st, SQLUSMALLINT column, std::string& out, std::string_view doing) const {
    // Clearing first means that a null column leaves an empty text and not the value of the row
    // before. Read a column once per row: after its last piece a further SQLGetData answers
    // SQL_NO_DATA, which would give an empty text.
    out.clear();
    char piece[8192];
    for (;;) {
      SQLLEN length = 0;
      const SQLRETURN rc = SQLGetData(st, column, SQL_C_CHAR, piece, sizeof piece, &length);
      if (rc == SQL_NO_DATA) return true;  // every piece taken
      if (!ok(rc)) fail(doing, SQL_HANDLE_STMT, st);
      if (length == SQL_NULL_DATA) return false;
      // A piece holds at most sizeof piece - 1 bytes before its NUL; the
      // last one says exactly how many.
      const std::size_t room = sizeof piece - 1;
      // The driver reports the length still left before this piece, not the size of the piece. A
      // text of 20000 bytes reports 20000, 11809 and 3618, and gives pieces of 8191, 8191 and
      // 3618. SQL_NO_TOTAL means the driver does not know the rest, so the piece is taken as full.
      const std::size_t got = (length == SQL_NO_TOTAL || static_cast<std::size_t>(length) > room)
                                  ? room
                                  : static_cast<std::size_t>(length);
      out.append(piece, got);
      // Plain success marks the last piece. A cut one comes with SQL_SUCCESS_WITH_INFO, and the
      // loop asks for more.
      if (rc == SQL_SUCCESS) return true;
    }
  }

  bool readOnly() const override {
    return false;
  }
  // One connection, used by the thread of the operation: the Access driver's
  // reads are not spread over further connections on other threads.
  bool threadedReads() const override {
    return false;
  }

  std::vector<std::string> tables() override {
    const std::string doing = "read its tables";
    Statement s = statement(doing);
    // Asks for ordinary tables, so that views and system tables, which ODBC lists under other
    // types, stay out.
    SQLCHAR kind[] = "TABLE";
    if (!ok(SQLTables(s.get(), nullptr, 0, nullptr, 0, nullptr, 0, kind, SQL_NTS)))
      fail(doing, SQL_HANDLE_STMT, s.get());
    std::vector<std::string> out;
    std::string name;
    while (fetch(s.get(), doing))
      if (getText(s.get(), 3, name, doing)) out.push_back(name);  // TABLE_NAME
    return out;
  }

  // The fields of a table with their ODBC types, in their stored order.
  std::vector<std::pair<std::string, SQLSMALLINT>> columnsOf(const std::string& table) {
    // The catalogue is asked once per table and the answer kept as long as the engine, since
    // typeOf() comes here for each column it checks. The caller gets a copy.
    if (const auto it = columns_.find(table); it != columns_.end()) return it->second;
    const std::string doing = "read its tables";
    Statement s = statement(doing);
    std::string name = table;
    if (!ok(SQLColumns(s.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                       static_cast<SQLSMALLINT>(name.size()), nullptr, 0)))
      fail(doing, SQL_HANDLE_STMT, s.get());
    std::vector<std::pair<std::string, SQLSMALLINT>> out;
    std::string field, type;
    while (fetch(s.get(), doing)) {
      // The columns are taken in rising order, as some drivers require for SQLGetData.
      getText(s.get(), 4, field, doing);  // COLUMN_NAME
      getText(s.get(), 5, type, doing);   // DATA_TYPE
      // The type comes as the decimal text of an ODBC type code: "-7" becomes SQL_BIT, by which
      // Yes/No fields are recognised.
      out.emplace_back(field, static_cast<SQLSMALLINT>(std::atoi(type.c_str())));
    }
    columns_.emplace(table, out);
    return out;
  }

  std::vector<std::string> fields(const std::string& table) override {
    std::vector<std::string> out;
    for (auto& [name, type] : columnsOf(table)) out.push_back(name);
    return out;
  }

  // Throws when the table has no such column, so preparing a setter or an adder also checks that
  // its fields exist.
  SQLSMALLINT typeOf(const std::string& table, std::string_view column) {
    for (const auto& [name, type] : columnsOf(table))
      if (sameName(name, column)) return type;
    throw noField(path_, table, column);
  }

  // These types would come back from SQL_C_CHAR as hexadecimal digits or a formatted identifier,
  // not as text a reader expects.
  static bool readable(SQLSMALLINT type) {
    return type != SQL_BINARY && type != SQL_VARBINARY && type != SQL_LONGVARBINARY &&
           type != SQL_GUID;
  }

  std::string columnList(const std::string& table, const std::vector<std::string>& columns,
                         bool checkKinds) {
    // The ID always comes first, which puts the caller's column 0 in result column 2.
    // OdbcStream::next() relies on this offset.
    std::string out = bracketed(path_, kRecordId);
    for (const auto& c : columns) {
      // Without checkKinds the types are not looked up, and a column that does not exist shows up
      // when the statement is prepared.
      if (checkKinds && !readable(typeOf(table, c)))
        throw failed(
            path_, "read the table \"" + table + "\"",
            "its field \"" + c + "\" is binary, where MerPsion expects text, a number or Yes/No");
      out += ", " + bracketed(path_, c);
    }
    return out;
  }

  std::unique_ptr<RecordStream> open(const std::string& table,
                                     const std::vector<std::string>& columns, Filter filter,
                                     const std::string& readColumn,
                                     std::optional<std::int64_t> from, bool checkKinds) override;

  std::unique_ptr<RecordLookup> lookup(const std::string& table,
                                       const std::vector<std::string>& columns) override;

  TableCounts count(const std::string& table, const std::string& readColumn) override {
    const std::string doing = "count the records of \"" + table + "\"";
    const std::string read = bracketed(path_, readColumn);
    // A null counts as unread, like 0. Records with Read null, 0 and -1 give a count of 3 and a
    // sum of 2.
    Statement s = prepare("SELECT COUNT(*), SUM(IIF(" + read + " IS NULL OR " + read +
                              " = 0, 1, 0)) FROM " + bracketed(path_, table),
                          doing);
    execute(s.get(), doing);
    if (!fetch(s.get(), doing)) return {};
    std::string records, unread;
    getText(s.get(), 1, records, doing);
    getText(s.get(), 2, unread, doing);  // null for an empty table (Access)
    // An empty text, left by a null sum, converts to 0.
    return {std::strtoull(records.c_str(), nullptr, 10),
            std::strtoull(unread.c_str(), nullptr, 10)};
  }

  std::optional<std::int64_t> findFirst(const std::string& table, const std::string& column,
                                        std::string_view value) override {
    const std::string doing = "search the table \"" + table + "\"";
    // Ordering by ID makes the first row fetched the match with the lowest ID, so duplicates give
    // a definite answer.
    Statement s = prepare("SELECT " + bracketed(path_, kRecordId) + " FROM " +
                              bracketed(path_, table) + " WHERE " + bracketed(path_, column) +
                              " = ? ORDER BY " + bracketed(path_, kRecordId),
                          doing);
    Parameters p;
    p.bindText(*this, s.get(), value, doing);
    execute(s.get(), doing);
    if (!fetch(s.get(), doing)) return std::nullopt;
    std::string id;
    getText(s.get(), 1, id, doing);
    SQLCloseCursor(s.get());
    return std::strtoll(id.c_str(), nullptr, 10);
  }

  void begin() override {
    // ODBC has no call to start a transaction: with autocommit off, the next statement opens one.
    if (!ok(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      fail("begin a change", SQL_HANDLE_DBC, dbc_);
    inTransaction_ = true;
  }
  void commit() override {
    // If this fails, inTransaction_ stays true, so that rollback() or release() can still undo the
    // changes.
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)))
      fail("save the changes", SQL_HANDLE_DBC, dbc_);
    endTransaction();
  }
  void rollback() noexcept override {
    // Does nothing outside a transaction, so it may be called after a commit that succeeded.
    if (!inTransaction_) return;
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    endTransaction();
  }

  std::unique_ptr<FieldSetter> fieldSetter(const std::string& table,
                                           const std::string& column) override;

  void insert(const std::string& table,
              const std::vector<std::pair<std::string, FieldValue>>& values) override {
    std::vector<std::string> columns;
    std::vector<FieldValue> row;
    for (const auto& [name, value] : values) {
      columns.push_back(name);
      row.push_back(value);
    }
    // The statement is prepared anew at each call; for many records of the same shape, one
    // recordAdder() prepares it once.
    recordAdder(table, columns)->add(row);
  }

  std::unique_ptr<RecordAdder> recordAdder(const std::string& table,
                                           const std::vector<std::string>& columns) override;

  const std::string& path() const {
    return path_;
  }

 private:
  // Going back to autocommit lets later statements stand alone again. The result is not checked,
  // as rollback() must not throw.
  void endTransaction() noexcept {
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    inTransaction_ = false;
  }

  void release() noexcept {
    if (dbc_) {
      // An open transaction is ended first, because SQLDisconnect refuses to close a connection
      // that has one. Connection and environment are then freed in that order, as an environment
      // with connections cannot be freed.
      if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = nullptr;
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }

  std::string path_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool inTransaction_ = false;
  // Fields and ODBC type codes by table name, filled by columnsOf().
  std::map<std::string, std::vector<std::pair<std::string, SQLSMALLINT>>> columns_;
};

void Parameters::bindText(const OdbcEngine& engine, SQLHSTMT st, std::string_view text,
                          std::string_view doing) {
  // Taken before lengths_ grows, as next() counts its entries.
  const SQLUSMALLINT index = next();
  texts_.push_back(std::make_unique<std::string>(text));
  lengths_.push_back(std::make_unique<SQLLEN>(static_cast<SQLLEN>(text.size())));
  std::string& value = *texts_.back();
  // Longer than a Text field holds: a Memo's type, which Access requires there.
  const SQLSMALLINT type = value.size() > 255 ? SQL_LONGVARCHAR : SQL_VARCHAR;
  // The declared size is at least 1, because a character parameter of size 0 is not accepted by
  // every driver. The real length, 0 for an empty text, goes in the length buffer.
  const SQLULEN size = value.empty() ? 1 : value.size();
  if (!ok(SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_CHAR, type, size, 0, value.data(),
                           static_cast<SQLLEN>(value.size()), lengths_.back().get())))
    engine.fail(doing, SQL_HANDLE_STMT, st);
}

void Parameters::bindNumber(const OdbcEngine& engine, SQLHSTMT st, std::int64_t value, bool yesNo,
                            std::string_view doing) {
  const SQLUSMALLINT index = next();
  numbers_.push_back(std::make_unique<std::int64_t>(value));
  // For a number the driver ignores the length and looks here just for the null marker, so 0 means
  // that a value is present.
  lengths_.push_back(std::make_unique<SQLLEN>(0));
  SQLRETURN rc;
  if (yesNo) {
    // A Yes/No field takes 0 or 1 over ODBC (Access keeps true as -1 itself).
    *numbers_.back() = value != 0 ? 1 : 0;
    rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIT, 1, 0,
                          numbers_.back().get(), 0, lengths_.back().get());
  } else {
    rc = SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 10, 0,
                          numbers_.back().get(), 0, lengths_.back().get());
  }
  if (!ok(rc)) engine.fail(doing, SQL_HANDLE_STMT, st);
}

// Holds one row at a time, copied out of the driver. It starts before the first row, so next()
// must return true before a record is read.
class OdbcStream final : public RecordStream {
 public:
  OdbcStream(OdbcEngine& engine, Statement st, std::size_t columns, std::string doing)
      : engine_(engine),
        st_(std::move(st)),
        values_(columns),
        nulls_(columns),
        doing_(std::move(doing)) {}
  bool next() override {
    if (!engine_.fetch(st_.get(), doing_)) {
      // Closing the cursor lets a lookup execute the same statement again. Do not call next()
      // again after it returned false, unless the statement has been executed anew.
      SQLCloseCursor(st_.get());
      return false;
    }
    std::string id;
    engine_.getText(st_.get(), 1, id, doing_);
    id_ = std::strtoll(id.c_str(), nullptr, 10);
    // Every column in order, as the Access driver requires for SQLGetData.
    for (std::size_t i = 0; i < values_.size(); ++i)
      nulls_[i] = !engine_.getText(st_.get(), static_cast<SQLUSMALLINT>(i + 2), values_[i], doing_);
    return true;
  }
  std::int64_t recordId() const override { return id_; }
  bool isNull(int column) const override { return nulls_[static_cast<std::size_t>(column)]; }
  // The view points into this stream's buffers and lasts until the next call of next(). A null
  // column gives an empty text; isNull() tells the two apart.
  std::string_view text(int column) const override {
    return values_[static_cast<std::size_t>(column)];
  }
  int yesNo(int column) const override { return isNull(column) ? 0 : yesNoFromText(text(column)); }
  SQLHSTMT statement() const { return st_.get(); }

 private:
  OdbcEngine& engine_;
  Statement st_;
  std::int64_t id_ = 0;
  std::vector<std::string> values_;
  std::vector<char> nulls_;
  std::string doing_;
};

// With Filter::Unread and a start at ID 40 the statement ends in WHERE ([Read] IS NULL OR [Read] =
// 0) AND [ID] >= ? ORDER BY [ID], for a readColumn named "Read". The parentheses keep the OR from
// taking in the ID condition.
std::unique_ptr<RecordStream> OdbcEngine::open(const std::string& table,
                                               const std::vector<std::string>& columns,
                                               Filter filter, const std::string& readColumn,
                                               std::optional<std::int64_t> from, bool checkKinds) {
  std::string doing = "read the table \"" + table + "\"";
  std::string sql =
      "SELECT " + columnList(table, columns, checkKinds) + " FROM " + bracketed(path_, table);
  std::string where;
  if (filter == Filter::Unread) {
    const std::string read = bracketed(path_, readColumn);
    where = "(" + read + " IS NULL OR " + read + " = 0)";
  }
  // The start is included, so a caller going on after record 40 passes 41.
  if (from)
    where += std::string(where.empty() ? "" : " AND ") + bracketed(path_, kRecordId) + " >= ?";
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY " + bracketed(path_, kRecordId);
  Statement s = prepare(sql, doing);
  Parameters p;
  if (from) p.bindNumber(*this, s.get(), *from, false, doing);
  execute(s.get(), doing);
  return std::make_unique<OdbcStream>(*this, std::move(s), columns.size(), std::move(doing));
}

class OdbcLookup final : public RecordLookup {
 public:
  OdbcLookup(OdbcEngine& engine, std::unique_ptr<OdbcStream> stream, std::string doing)
      : engine_(engine), stream_(std::move(stream)), doing_(std::move(doing)) {}
  const RecordStream* find(std::int64_t recordId) override {
    // Closes the cursor left open when the last find() returned a row. SQLFreeStmt accepts a
    // statement without a cursor, where SQLCloseCursor would report an error.
    SQLFreeStmt(stream_->statement(), SQL_CLOSE);
    parameters_.clear();
    parameters_.bindNumber(engine_, stream_->statement(), recordId, false, doing_);
    engine_.execute(stream_->statement(), doing_);
    // The result belongs to this lookup and is overwritten by the next find(); null means that no
    // record has this ID.
    return stream_->next() ? stream_.get() : nullptr;
  }

 private:
  OdbcEngine& engine_;
  std::unique_ptr<OdbcStream> stream_;
  Parameters parameters_;
  std::string doing_;
};

std::unique_ptr<RecordLookup> OdbcEngine::lookup(const std::string& table,
                                                 const std::vector<std::string>& columns) {
  std::string doing = "read the table \"" + table + "\"";
  Statement s =
      prepare("SELECT " + columnList(table, columns, false) + " FROM " + bracketed(path_, table) +
                  " WHERE " + bracketed(path_, kRecordId) + " = ?",
              doing);
  // The stream takes the statement prepared but not yet run; OdbcLookup::find() binds the ID and
  // executes it before asking for a row.
  auto stream = std::make_unique<OdbcStream>(*this, std::move(s), columns.size(), doing);
  return std::make_unique<OdbcLookup>(*this, std::move(stream), std::move(doing));
}

class OdbcFieldSetter final : public FieldSetter {
 public:
  OdbcFieldSetter(OdbcEngine& engine, Statement st, bool yesNo, std::string doing)
      : engine_(engine), st_(std::move(st)), yesNo_(yesNo), doing_(std::move(doing)) {}
  void set(std::int64_t recordId, const FieldValue& value) override {
    SQLFreeStmt(st_.get(), SQL_CLOSE);
    parameters_.clear();
    // The order of the two bindings follows the "?" marks in fieldSetter(): the new value, then
    // the ID.
    parameters_.bindValue(engine_, st_.get(), value, yesNo_, doing_);
    parameters_.bindNumber(engine_, st_.get(), recordId, false, doing_);
    engine_.execute(st_.get(), doing_);
  }

 private:
  OdbcEngine& engine_;
  Statement st_;
  bool yesNo_;
  Parameters parameters_;
  std::string doing_;
};

std::unique_ptr<FieldSetter> OdbcEngine::fieldSetter(const std::string& table,
                                                     const std::string& column) {
  std::string doing = "save a change to \"" + table + "\"";
  // Looked up once here, so that set() can bind each number as a Yes/No value or an integer
  // without asking the catalogue again.
  const bool yesNo = typeOf(table, column) == SQL_BIT;
  Statement s = prepare("UPDATE " + bracketed(path_, table) + " SET " + bracketed(path_, column) +
                            " = ? WHERE " + bracketed(path_, kRecordId) + " = ?",
                        doing);
  return std::make_unique<OdbcFieldSetter>(*this, std::move(s), yesNo, std::move(doing));
}

class OdbcRecordAdder final : public RecordAdder {
 public:
  OdbcRecordAdder(OdbcEngine& engine, Statement st, std::vector<bool> yesNo, std::string doing)
      : engine_(engine), st_(std::move(st)), yesNo_(std::move(yesNo)), doing_(std::move(doing)) {}
  void add(const std::vector<FieldValue>& values) override {
    SQLFreeStmt(st_.get(), SQL_CLOSE);
    // Drops the bindings of the last record before their buffers are freed, so that none points to
    // released memory if this record has fewer values.
    SQLFreeStmt(st_.get(), SQL_RESET_PARAMS);
    parameters_.clear();
    // The values must come in the order of the columns given to recordAdder(), because position
    // alone ties a value to its field.
    for (std::size_t i = 0; i < values.size(); ++i)
      parameters_.bindValue(engine_, st_.get(), values[i], i < yesNo_.size() && yesNo_[i], doing_);
    engine_.execute(st_.get(), doing_);
  }

 private:
  OdbcEngine& engine_;
  Statement st_;
  std::vector<bool> yesNo_;
  Parameters parameters_;
  std::string doing_;
};

std::unique_ptr<RecordAdder> OdbcEngine::recordAdder(const std::string& table,
                                                     const std::vector<std::string>& columns) {
  std::string names, marks;
  std::vector<bool> yesNo;
  // Names, marks and Yes/No flags grow together, one per column: "To" and "Mail" give "[To],
  // [Mail]", "?, ?" and, with Mail a Yes/No field, {false, true}.
  for (const auto& name : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += bracketed(path_, name);
    marks += "?";
    yesNo.push_back(typeOf(table, name) == SQL_BIT);
  }
  std::string doing = "save a new record in \"" + table + "\"";
  Statement s = prepare(
      "INSERT INTO " + bracketed(path_, table) + " (" + names + ") VALUES (" + marks + ")", doing);
  return std::make_unique<OdbcRecordAdder>(*this, std::move(s), std::move(yesNo), std::move(doing));
}

// A value of a connection string: as it is, or, when it holds ";", "{",
// "}" or a blank at an end, in braces with "}" doubled, so that such a path
// stays one value (not every driver reads braces, so only where needed).
std::string connectionValue(std::string_view value) {
  // A path such as C:\mail\merrow.mdb passes unchanged, while a;b.mdb becomes {a;b.mdb} and
  // a}b.mdb becomes {a}}b.mdb}. The empty test comes first because front() and back() need at
  // least one character.
  if (value.find_first_of(";{}") == std::string_view::npos &&
      (value.empty() || (value.front() != ' ' && value.back() != ' ')))
    return std::string(value);
  std::string out = "{";
  for (const char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

}  // namespace

std::string accessConnection(const std::string& path) {
  // The driver name is always in braces, the path just when connectionValue() finds it necessary.
  return "Driver={" + std::string(kAccessDriver) + "};Dbq=" + connectionValue(path) + ";";
}

// The path /tmp/a.mdb with 500 gives Driver=SQLite3;Database=/tmp/a.mdb;Timeout=500; with the
// timeout in milliseconds.
std::string sqliteOdbcConnection(const std::string& path, int busyTimeoutMs) {
  return "Driver=SQLite3;Database=" + connectionValue(path) +
         ";Timeout=" + std::to_string(busyTimeoutMs) + ";";
}

// Connects at once and throws if that fails, so a returned engine is ready for use. The path and
// driver name serve the error messages; what is opened depends on the connection string alone.
std::unique_ptr<Engine> openOdbcEngine(const std::string& connection, const std::string& path,
                                       std::string_view driverName) {
  return std::make_unique<OdbcEngine>(connection, path, std::string(driverName));
}

}  // namespace merpsion::store::detail
