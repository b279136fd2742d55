// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite engine: the store in its SQLite form, read and written.
#include <sqlite3.h>

#include <cstdlib>
#include <exception>

#include "store/engine.h"
#include "store/errors.h"

namespace merpsion::store::detail {

namespace {

// Runs the store's operations on one SQLite connection by building SQL text, preparing it and
// handing back small objects that own the statement. SqliteEngine holds the connection; the
// streams, setters and adders it makes refer back to it and turn a failed step into a store error
// through its fail method. Record queries select rowid first and the asked columns after it, and
// the reading classes count on that shift of one. A choosing pass calls from SQL back into C++,
// through a chooser the engine holds while the pass's stream lives. These objects must be gone
// before the engine closes the connection.
bool isBusy(int code) {
  // The connection reports extended codes, whose low byte is the primary code:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY. Comparing the whole code would
  // miss such variants.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A Yes/No value: 1 when non-zero, 0 when zero or null.
int yesNoValue(sqlite3_value* v) {
  // The type is asked for before any conversion, because reading a value as text may change what
  // SQLite reports as its type.
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(v) != 0 ? 1 : 0;
    case SQLITE_FLOAT:
      return sqlite3_value_double(v) != 0.0 ? 1 : 0;
    // Texts and blobs are both read as text and judged by yesNoFromText, so "0.0" gives 0 and
    // "abc" gives 1. An empty blob comes back as a null pointer and counts as 0.
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      if (!p) return 0;
      return yesNoFromText(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))));
    }
  }
}

// merpsion_yes_no(x): the Yes/No reading above, so that a filter in SQL and a
// field read in C++ can never disagree.
void yesNoFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int(context, yesNoValue(argv[0]));
}

// merpsion_choose, below.
void chooseFunction(sqlite3_context* context, int, sqlite3_value** argv);

// Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so
// the value may be destroyed before the statement is stepped. A value that is not text is taken to
// be a std::int64_t.
void bindValue(sqlite3_stmt* stmt, int index, const FieldValue& value) {
  if (const auto* s = std::get_if<std::string>(&value))
    sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(value));
}

// The length is passed with the pointer, so the view need not end in a zero byte, and SQLite takes
// its own copy.
void bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The unread records (Read false or null) as a condition on the quoted
// column: the Yes/No reading of merpsion_yes_no, with the engine's own
// comparisons for nulls and numbers so that only a text or blob value calls
// the function (a zero compares equal only to a number zero, or to the text
// "0" in a text column, both of them false; only texts and blobs sort at or
// after the empty text).
std::string unreadCondition(const std::string& column) {
  // A number 5 fails all three tests, since numbers sort before texts, and the function is not
  // called; a text "0.0" passes the >= '' test and the function gives 0, so it is unread. The
  // outer parentheses let the caller join the condition to another with AND. It holds no parameter
  // marks, which keeps the numbering of the caller's own parameters.
  return "(" + column + " IS NULL OR " + column + " = 0 OR (" + column +
         " >= '' AND merpsion_yes_no(" + column + ") = 0))";
}

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // Finalizing a null statement does nothing, so default-made and moved-from objects need no test
  // here.
  ~Statement() { sqlite3_finalize(stmt_); }
  // The source is left null, so that only one of the two objects finalizes the statement.
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  // The swap hands the old statement to the other object, which finalizes it when it goes.
  // Assigning a temporary therefore finalizes the old statement by the end of that line.
  Statement& operator=(Statement&& other) noexcept {
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The result column 0 is the record's id, and column n of the list is result column n + 1. For
// {"From", "Text"} the list is rowid, "From", "Text", so a stream's column 1 is read from result
// column 2. SqliteStream depends on this order.
std::string columnList(const std::vector<std::string>& columns) {
  std::string out = "rowid";
  for (const auto& c : columns) out += ", " + quoteIdentifier(c);
  return out;
}

class SqliteEngine;

// A forward pass over a prepared statement's rows. It begins before the first row, so next() must
// have returned true before a field is read. It refers to the engine for its error reports and its
// connection, so the engine must outlive it.
class SqliteStream final : public RecordStream {
 public:
  SqliteStream(const SqliteEngine& engine, Statement st, std::string doing)
      : engine_(engine), st_(std::move(st)), doing_(std::move(doing)) {}
  bool next() override;
  std::int64_t recordId() const override { return sqlite3_column_int64(st_.get(), 0); }
  bool isNull(int column) const override {
    // A null and an empty text both read as an empty view in text(), and this test is what tells
    // them apart.
    return sqlite3_column_type(st_.get(), column + 1) == SQLITE_NULL;
  }
  std::string_view text(int column) const override {
    // The column's value is looked up once, and its text and length read
    // from it: the statement is this thread's alone, and the text stays
    // valid until the next step, as the column's own text would.
    sqlite3_value* v = sqlite3_column_value(st_.get(), column + 1);
    // The text is fetched before the length: fetching may convert a number to text, and the byte
    // count must be that of the converted form.
    const auto* p = sqlite3_value_text(v);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p),
                            static_cast<std::size_t>(sqlite3_value_bytes(v)));
  }
  int yesNo(int column) const override {
    return yesNoValue(sqlite3_column_value(st_.get(), column + 1));
  }
  // Lets SqliteLookup reset and rebind the statement that this stream reads.
  sqlite3_stmt* statement() const { return st_.get(); }

 private:
  const SqliteEngine& engine_;
  Statement st_;
  // What the statement is for, in words, such as: read the table "Mail". It goes into the error
  // when a step fails.
  std::string doing_;
};

class SqliteEngine final : public Engine {
 public:
  // Opens an existing file for reading and writing; without SQLITE_OPEN_CREATE a missing file is
  // an error rather than a new database. A throwing constructor gets no destructor call, so each
  // failing path closes the handle itself.
  SqliteEngine(const std::string& path, int busyTimeoutMs) : path_(path) {
    // A connection is used by one thread at a time (the one running the
    // operation), so SQLite need not lock it for every call.
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually gives a handle even when opening fails, and its message is the more exact
      // one; without a handle only the code's general text is left. The text is copied before the
      // close frees it.
      const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw cannotOpen(path_, reason, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    // A call that meets another connection's lock retries for up to this many milliseconds before
    // it reports SQLITE_BUSY, which fail() then turns into a locked error.
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // The result depends on the argument alone, hence SQLITE_DETERMINISTIC. merpsion_choose lacks
    // that flag because its answer depends on the pass that is running; it takes any number of
    // arguments (-1) and receives this engine as its user data.
    sqlite3_create_function_v2(db_, "merpsion_yes_no", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, yesNoFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "merpsion_choose", -1, SQLITE_UTF8, this, chooseFunction,
                               nullptr, nullptr, nullptr);
    // Reading the schema proves the file is a database we can use.
    sqlite3_stmt* raw = nullptr;
    // Opening alone does not read the file, so a file that is no database is found out only here.
    // A failed prepare passes its code on to src, and one test then covers both calls. The count
    // gives a row even when the schema is empty, so anything but SQLITE_ROW is a failure.
    const int prc =
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_schema", -1, &raw, nullptr);
    Statement s(raw);
    const int src = prc == SQLITE_OK ? sqlite3_step(s.get()) : prc;
    if (src != SQLITE_ROW) {
      const std::string reason = sqlite3_errmsg(db_);
      // The statement must be finalized before the close: sqlite3_close refuses a connection that
      // still has statements, and the handle would leak.
      s = Statement();
      sqlite3_close(db_);
      db_ = nullptr;
      // A database locked by another program is told apart from a file that is not a database,
      // since the first may open on a later try.
      if (isBusy(src)) throw locked(path_, src);
      throw notAStore(path_, "it cannot be read as an SQLite database (" + reason + ")");
    }
  }
  ~SqliteEngine() override { sqlite3_close(db_); }

  // Throws the store error for a failed call. The message comes from the connection's latest
  // error, so this has to run before another SQLite call on the connection replaces it.
  [[noreturn]] void fail(std::string_view doing, int code) const {
    if (isBusy(code)) throw locked(path_, code);
    throw failed(path_, doing, sqlite3_errmsg(db_), code);
  }

  // The raw pointer goes into a Statement before the result is tested, so it is finalized on each
  // way out.
  Statement prepare(const std::string& sql, std::string_view doing) const {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    Statement s(raw);
    if (rc != SQLITE_OK) fail(doing, rc);
    return s;
  }

  bool readOnly() const override { return false; }

  std::vector<std::string> tables() override {
    std::vector<std::string> out;
    Statement s = prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid",
                          "read its tables");
    int rc;
    // The loop also ends on an error, so the code is tested afterwards; otherwise a list cut short
    // would pass as the whole.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    if (rc != SQLITE_DONE) fail("read its tables", rc);
    return out;
  }

  std::vector<std::string> fields(const std::string& table) override {
    std::vector<std::string> out;
    Statement s = prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid", "read its tables");
    bindText(s.get(), 1, table);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    if (rc != SQLITE_DONE) fail("read its tables", rc);
    return out;
  }

  // The map's keys are the table names as the schema spells them, and each list keeps the order of
  // the table's columns.
  std::map<std::string, std::vector<std::string>> allFields() override {
    // One statement for every table rather than one for each.
    std::map<std::string, std::vector<std::string>> out;
    Statement s = prepare(
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' ORDER BY m.rowid, p.cid",
        "read its tables");
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      out[reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))].emplace_back(
          reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
    if (rc != SQLITE_DONE) fail("read its tables", rc);
    return out;
  }

  // Walks a table in rowid order, from a given record on if one is given. For unread records from
  // 7 on the query ends in WHERE (unread condition) AND rowid >= ? ORDER BY rowid, with 7 bound to
  // the mark. The last argument makes no difference here.
  std::unique_ptr<RecordStream> open(const std::string& table,
                                     const std::vector<std::string>& columns, Filter filter,
                                     const std::string& readColumn,
                                     std::optional<std::int64_t> from, bool) override {
    std::string sql = "SELECT " + columnList(columns) + " FROM " + quoteIdentifier(table);
    std::string where;
    if (filter == Filter::Unread) where = unreadCondition(quoteIdentifier(readColumn));
    // The test is on the optional and not on its value, so a record id of 0 still sets a starting
    // point.
    if (from) where += std::string(where.empty() ? "" : " AND ") + "rowid >= ?";
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY rowid";
    std::string doing = "read the table \"" + table + "\"";
    Statement s = prepare(sql, doing);
    if (from) sqlite3_bind_int64(s.get(), 1, *from);
    return std::make_unique<SqliteStream>(*this, std::move(s), std::move(doing));
  }

  std::unique_ptr<RecordLookup> lookup(const std::string& table,
                                       const std::vector<std::string>& columns) override;

  std::unique_ptr<RecordStream> openChoosing(const std::string& table,
                                             const std::vector<std::string>& indexColumns,
                                             const std::vector<std::string>& textColumns,
                                             Filter filter, const std::string& readColumn,
                                             const Chooser& chooser) override;

  // The choosing pass running on this connection, and what its chooser threw.
  const Chooser* chooser = nullptr;
  // Holds the exception across SQLite's own C code, between chooseFunction, which stores it, and
  // SqliteChoosingStream::next, which throws it again. While it is set the chooser is not called.
  std::exception_ptr chooserError;

  // Counts all records and the unread ones in one pass. The comparison with 0 gives 1 for an
  // unread record, so Read values 1, 0 and null add up to 0 + 1 + 1, giving 3 records and 2
  // unread. The sum over an empty table is null, which coalesce turns into 0.
  TableCounts count(const std::string& table, const std::string& readColumn) override {
    const std::string doing = "count the records of \"" + table + "\"";
    Statement s =
        prepare("SELECT count(*), coalesce(sum(merpsion_yes_no(" + quoteIdentifier(readColumn) +
                    ") = 0), 0) FROM " + quoteIdentifier(table),
                doing);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) fail(doing, rc);
    return {static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0)),
            static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1))};
  }

  // Gives the matching record with the lowest rowid. Finding none is a normal result and not an
  // error; a null column matches no value.
  std::optional<std::int64_t> findFirst(const std::string& table, const std::string& column,
                                        std::string_view value) override {
    const std::string doing = "search the table \"" + table + "\"";
    Statement s = prepare("SELECT rowid FROM " + quoteIdentifier(table) + " WHERE " +
                              quoteIdentifier(column) + " = ? ORDER BY rowid LIMIT 1",
                          doing);
    bindText(s.get(), 1, value);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail(doing, rc);
    return sqlite3_column_int64(s.get(), 0);
  }

  // IMMEDIATE takes the write lock at once, so a lock held by another program shows up here and
  // not at the first change inside the transaction.
  void begin() override { exec("BEGIN IMMEDIATE", "begin a change"); }
  void commit() override { exec("COMMIT", "save the changes"); }
  // The result is ignored because this serves clean-up, where nothing can be thrown. SQLite may
  // already have rolled back by itself after an error, and the statement then merely fails.
  void rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  std::unique_ptr<FieldSetter> fieldSetter(const std::string& table,
                                           const std::string& column) override;

  void insert(const std::string& table,
              const std::vector<std::pair<std::string, FieldValue>>& values) override {
    std::vector<std::string> columns;
    std::vector<FieldValue> row;
    // Names and values are split into two lists that keep the same positions, as recordAdder and
    // add expect. The statement serves this one record; a caller with many keeps an adder instead.
    for (const auto& [name, value] : values) {
      columns.push_back(name);
      row.push_back(value);
    }
    recordAdder(table, columns)->add(row);
  }

  std::unique_ptr<RecordAdder> recordAdder(const std::string& table,
                                           const std::vector<std::string>& columns) override;

 private:
  void exec(const char* sql, std::string_view doing) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(doing, rc);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

// Callers must stop at the first false: stepping a finished statement again would start it from
// the beginning. The definition stands after SqliteEngine because it needs the complete class to
// call fail().
bool SqliteStream::next() {
  const int rc = sqlite3_step(st_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  engine_.fail(doing_, rc);
}

// A record as merpsion_choose's arguments give it: the rowid, then the
// index columns.
class ValueRow final : public RecordStream {
 public:
  // SQLite owns the arguments and they last only for the function call, so a row of this kind must
  // not be kept beyond it.
  explicit ValueRow(sqlite3_value** argv) : argv_(argv) {}
  // There is one record and it is current from the start, so there is nothing to move to.
  bool next() override { return false; }
  std::int64_t recordId() const override { return sqlite3_value_int64(argv_[0]); }
  bool isNull(int column) const override {
    return sqlite3_value_type(argv_[column + 1]) == SQLITE_NULL;
  }
  std::string_view text(int column) const override {
    const auto* p = sqlite3_value_text(argv_[column + 1]);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p),
                            static_cast<std::size_t>(sqlite3_value_bytes(argv_[column + 1])));
  }
  int yesNo(int column) const override { return yesNoValue(argv_[column + 1]); }

 private:
  sqlite3_value** argv_;
};

// merpsion_choose(rowid, index columns...): the running choosing pass's
// chooser on the record. What it throws is kept for the pass to throw, and
// stops the statement with an error.
void chooseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* engine = static_cast<SqliteEngine*>(sqlite3_user_data(context));
  // Refuses a call outside a pass, where there is no chooser, and any call after the chooser has
  // thrown, so that the first exception is the one kept.
  if (!engine->chooser || engine->chooserError) {
    sqlite3_result_error(context, "no choosing pass", -1);
    return;
  }
  try {
    // A C++ exception must not travel through SQLite's C code, so everything is caught here and
    // SQLite is told of a plain error instead.
    sqlite3_result_int(context, (*engine->chooser)(ValueRow(argv)) ? 1 : 0);
  } catch (...) {
    engine->chooserError = std::current_exception();
    sqlite3_result_error(context, "the chooser failed", -1);
  }
}

// Ties the chooser to the engine for as long as the pass is open. Only the chooser's address is
// kept, so the caller's object must live as long as this stream.
class SqliteChoosingStream final : public RecordStream {
 public:
  SqliteChoosingStream(SqliteEngine& engine, std::unique_ptr<SqliteStream> stream,
                       const Engine::Chooser& chooser)
      : engine_(engine), stream_(std::move(stream)) {
    engine_.chooser = &chooser;
    engine_.chooserError = nullptr;
  }
  ~SqliteChoosingStream() override {
    engine_.chooser = nullptr;
    engine_.chooserError = nullptr;
  }
  bool next() override {
    try {
      return stream_->next();
    } catch (...) {
      // The failed step arrives as a general SQLite error; if the chooser caused it, the chooser's
      // own exception is thrown in its place. The exchange clears the slot at the same time.
      if (engine_.chooserError)
        std::rethrow_exception(std::exchange(engine_.chooserError, nullptr));
      throw;
    }
  }
  std::int64_t recordId() const override { return stream_->recordId(); }
  bool isNull(int column) const override { return stream_->isNull(column); }
  std::string_view text(int column) const override { return stream_->text(column); }
  int yesNo(int column) const override { return stream_->yesNo(column); }

 private:
  SqliteEngine& engine_;
  std::unique_ptr<SqliteStream> stream_;
};

std::unique_ptr<RecordStream> SqliteEngine::openChoosing(
    const std::string& table, const std::vector<std::string>& indexColumns,
    const std::vector<std::string>& textColumns, Filter filter, const std::string& readColumn,
    const Chooser& choosing) {
  // The engine has a single slot for a chooser, so a second pass would replace the chooser of the
  // first. The slot is free again once the first stream is destroyed.
  if (chooser)
    throw failed(path_, "read the table \"" + table + "\"", "a choosing pass is running",
                 SQLITE_MISUSE);
  // The arguments follow ValueRow's layout, rowid first and then the index columns. The SELECT
  // list holds only the text columns, so the same column number means one thing to the chooser and
  // another to the reader of the stream.
  std::string choose = "merpsion_choose(rowid";
  for (const auto& c : indexColumns) choose += ", " + quoteIdentifier(c);
  choose += ")";
  // The CASE keeps the unread test before the chooser: it sees only the
  // records of the filter.
  std::string where = filter == Filter::Unread
                          ? "CASE WHEN " + unreadCondition(quoteIdentifier(readColumn)) + " THEN " +
                                choose + " ELSE 0 END"
                          : choose;
  std::string doing = "read the table \"" + table + "\"";
  Statement s = prepare("SELECT " + columnList(textColumns) + " FROM " + quoteIdentifier(table) +
                            " WHERE " + where + " ORDER BY rowid",
                        doing);
  return std::make_unique<SqliteChoosingStream>(
      *this, std::make_unique<SqliteStream>(*this, std::move(s), std::move(doing)), choosing);
}

// Keeps one prepared query for many single-record reads, so the SQL is parsed once.
class SqliteLookup final : public RecordLookup {
 public:
  explicit SqliteLookup(std::unique_ptr<SqliteStream> stream) : stream_(std::move(stream)) {}
  // The statement must be reset before a new id can be bound. The pointer returned is to the
  // shared stream, so the next find() replaces the record it shows; null means that no record has
  // this id.
  const RecordStream* find(std::int64_t recordId) override {
    sqlite3_reset(stream_->statement());
    sqlite3_bind_int64(stream_->statement(), 1, recordId);
    return stream_->next() ? stream_.get() : nullptr;
  }

 private:
  std::unique_ptr<SqliteStream> stream_;
};

std::unique_ptr<RecordLookup> SqliteEngine::lookup(const std::string& table,
                                                   const std::vector<std::string>& columns) {
  std::string doing = "read the table \"" + table + "\"";
  Statement s = prepare(
      "SELECT " + columnList(columns) + " FROM " + quoteIdentifier(table) + " WHERE rowid = ?",
      doing);
  return std::make_unique<SqliteLookup>(
      std::make_unique<SqliteStream>(*this, std::move(s), std::move(doing)));
}

// Runs a bound change statement to its end; a failure is reset, so that the
// statement can be used again, and thrown as the store's error.
void stepToDone(const SqliteEngine& engine, sqlite3_stmt* st, std::string_view doing) {
  // A statement that succeeds is left as it is, and the next set() or add() resets it before
  // binding.
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) {
    sqlite3_reset(st);
    engine.fail(doing, rc);
  }
}

class SqliteFieldSetter final : public FieldSetter {
 public:
  SqliteFieldSetter(const SqliteEngine& engine, Statement st, std::string doing)
      : engine_(engine), st_(std::move(st)), doing_(std::move(doing)) {}
  // Parameter 1 is the value and 2 the record id, in the order of fieldSetter's SQL. An id that
  // matches no record changes nothing and raises no error.
  void set(std::int64_t recordId, const FieldValue& value) override {
    sqlite3_reset(st_.get());
    bindValue(st_.get(), 1, value);
    sqlite3_bind_int64(st_.get(), 2, recordId);
    stepToDone(engine_, st_.get(), doing_);
  }

 private:
  const SqliteEngine& engine_;
  Statement st_;
  std::string doing_;
};

class SqliteRecordAdder final : public RecordAdder {
 public:
  SqliteRecordAdder(const SqliteEngine& engine, Statement st, std::string doing)
      : engine_(engine), st_(std::move(st)), doing_(std::move(doing)) {}
  void add(const std::vector<FieldValue>& values) override {
    sqlite3_reset(st_.get());
    // A reset keeps the old bindings. Clearing them makes a column beyond the end of a shorter
    // list null, rather than a repeat of the previous record's value.
    sqlite3_clear_bindings(st_.get());
    for (std::size_t i = 0; i < values.size(); ++i)
      bindValue(st_.get(), static_cast<int>(i) + 1, values[i]);
    stepToDone(engine_, st_.get(), doing_);
  }

 private:
  const SqliteEngine& engine_;
  Statement st_;
  std::string doing_;
};

std::unique_ptr<RecordAdder> SqliteEngine::recordAdder(const std::string& table,
                                                       const std::vector<std::string>& columns) {
  std::string names, marks;
  for (const auto& name : columns) {
    // A quoted name has at least its two quote marks, so names is empty only before the first
    // column. Columns To and Text give ("To", "Text") VALUES (?, ?).
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoteIdentifier(name);
    marks += "?";
  }
  std::string doing = "save a new record in \"" + table + "\"";
  Statement s = prepare(
      "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")", doing);
  return std::make_unique<SqliteRecordAdder>(*this, std::move(s), std::move(doing));
}

std::unique_ptr<FieldSetter> SqliteEngine::fieldSetter(const std::string& table,
                                                       const std::string& column) {
  std::string doing = "save a change to \"" + table + "\"";
  Statement s = prepare("UPDATE " + quoteIdentifier(table) + " SET " + quoteIdentifier(column) +
                            " = ? WHERE rowid = ?",
                        doing);
  return std::make_unique<SqliteFieldSetter>(*this, std::move(s), std::move(doing));
}

}  // namespace

// The static below is initialised once, on the first call in the process, whichever thread makes
// it.
std::unique_ptr<Engine> openSqliteEngine(const std::string& path, int busyTimeoutMs) {
  // SQLite counts the memory it uses under one lock for the whole process,
  // taken on every allocation: connections read on several threads at once
  // (an export's) would wait for each other there. The counts are not used.
  // (This must come before SQLite is first used; later it changes nothing.)
  static const int memoryCounts = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memoryCounts;
  return std::make_unique<SqliteEngine>(path, busyTimeoutMs);
}

}  // namespace merpsion::store::detail
