// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/store_maker.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/paths.h"
#include "store/store.h"
#include "storemaker/store_writer.h"

namespace merpsion::storemaker {

namespace {

// Writes a message store as an SQLite file, with long messages as separate files beside it.
// StoreWriter does all its database work in one transaction: the constructor replaces the file and
// creates "INI Info", beginTable must come before the messages of a table, and commit ends the
// work. If commit is not reached, close rolls back and deletes the file, so an incomplete store
// does not stay behind. writeStore runs this sequence for a store held in memory.
const char* kIniInfo = R"sql(
CREATE TABLE "INI Info" (
  "ID" INTEGER PRIMARY KEY,
  "Data01" TEXT, "Data02" TEXT, "Data03" TEXT, "Data04" TEXT, "Data05" TEXT,
  "Data06" TEXT, "Data07" TEXT, "Data08" TEXT, "Data09" TEXT, "Data10" TEXT
);
)sql";

// The column names are quoted because "To", "From" and "References" are SQL keywords.
const char* kOutgoing = R"sql(
CREATE TABLE "Outgoing" (
  "ID" INTEGER PRIMARY KEY, "To" TEXT, "Subject" TEXT, "Message" TEXT, "From" TEXT,
  "Date" TEXT, "References" TEXT, "Filename" TEXT, "Mail" INTEGER DEFAULT 0,
  "Keep" INTEGER DEFAULT 0
);
)sql";

// Doubles each quote inside the name, as SQL identifiers require: a"b becomes "a""b". Table names
// cannot be bound as parameters, so they go through here.
std::string quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not
// outlive the call. No value is stored as NULL, while an empty string stays an empty text.
void bindText(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
  if (v)
    sqlite3_bind_text(st, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(st, i);
}

}  // namespace

StoreWriter::StoreWriter(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(platform::nativePath(dir));
  path_ = platform::joinPath(platform::removeTrailingSeparator(dir),
                             std::string(store::kStoreFileName));
  // A missing file is no error for remove. An old store left in place would make the CREATE TABLE
  // statements fail.
  fs::remove(platform::nativePath(path_));
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails; it owns the message and must still
    // be closed, so the text is copied first. A null handle means that no memory was left for it.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("store maker: cannot create " + path_ + ": " + reason);
  }
  // The destructor does not run for an object whose constructor throws, so the handle and the new
  // file are cleaned up here.
  try {
    exec("BEGIN", "begin a transaction");
    exec(kIniInfo, "create the table \"INI Info\"");
    const int rc =
        sqlite3_prepare_v2(db_,
                           "INSERT INTO \"INI Info\" (\"Data01\", \"Data02\", \"Data03\", "
                           "\"Data04\", \"Data05\", \"Data06\", \"Data07\", \"Data08\", "
                           "\"Data09\", \"Data10\") VALUES (?,?,?,?,?,?,?,?,?,?)",
                           -1, &iniInsert_, nullptr);
    if (rc != SQLITE_OK) fail(rc, "prepare the insert into \"INI Info\"");
  } catch (...) {
    close();
    throw;
  }
}

StoreWriter::~StoreWriter() {
  close();
}

// Statements are finalized first, since sqlite3_close refuses a connection that still has some.
// The file is removed only after closing, because Windows does not delete an open database. The
// null db_ makes a second call harmless, and the error_code form of remove does not throw on a
// failed delete, as noexcept demands.
void StoreWriter::close() noexcept {
  sqlite3_finalize(iniInsert_);
  sqlite3_finalize(messageInsert_);
  iniInsert_ = messageInsert_ = nullptr;
  if (db_) {
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
    if (!committed_) {
      std::error_code ec;
      std::filesystem::remove(platform::nativePath(path_), ec);
    }
  }
}

// Always throws, so callers need no return after it. The database must still be open, as the
// detail comes from the connection.
void StoreWriter::fail(int rc, const std::string& doing) {
  throw std::runtime_error("store maker: cannot " + doing + " in " + path_ + ": " +
                           sqlite3_errstr(rc) + " (" + sqlite3_errmsg(db_) + ")");
}

void StoreWriter::exec(const std::string& sql, const std::string& doing) {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, doing);
}

void StoreWriter::addIniRecord(const IniRecord& record) {
  // A stepped statement must be reset before it can be bound again. Reset keeps the old bindings,
  // so all ten are set each time.
  sqlite3_reset(iniInsert_);
  for (int i = 0; i < 10; ++i) bindText(iniInsert_, i + 1, record[static_cast<std::size_t>(i)]);
  const int rc = sqlite3_step(iniInsert_);
  if (rc != SQLITE_DONE) fail(rc, "insert into \"INI Info\"");
}

void StoreWriter::beginTable(const std::string& name) {
  sqlite3_finalize(messageInsert_);
  // Cleared at once: if creating the table fails, close would otherwise finalize the same
  // statement twice.
  messageInsert_ = nullptr;
  // Kept for the error text of addMessage.
  table_ = name;
  exec("CREATE TABLE " + quote(name) +
           " (\"ID\" INTEGER PRIMARY KEY, \"Read\" INTEGER DEFAULT 0, "
           "\"Org_grp\" TEXT, \"Subject\" TEXT, \"Message_ID\" TEXT, "
           "\"Date\" TEXT, \"From\" TEXT, \"Fren_name\" TEXT, \"Mes1\" TEXT, "
           "\"Mes2\" TEXT, \"Mes3\" TEXT, \"Mes4\" TEXT, \"Mes5\" TEXT, "
           "\"Mes6\" TEXT)",
       "create the table " + quote(name));
  // Can be prepared only once the table exists, because SQLite checks the names against the
  // schema. ID is left out, so SQLite numbers the rows itself.
  const std::string sql = "INSERT INTO " + quote(name) +
                          " (\"Read\", \"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", "
                          "\"From\", \"Fren_name\", \"Mes1\", \"Mes2\", \"Mes3\", \"Mes4\", "
                          "\"Mes5\", \"Mes6\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &messageInsert_, nullptr);
  if (rc != SQLITE_OK) fail(rc, "prepare the insert into " + quote(name));
}

void StoreWriter::addMessage(const MessageRecord& m) {
  if (!messageInsert_) throw std::logic_error("store maker: a message before any table");
  sqlite3_stmt* st = messageInsert_;
  sqlite3_reset(st);
  // The INSERT names "Read", so a missing value is stored as NULL and the column's default of 0
  // does not apply.
  if (m.read)
    sqlite3_bind_int64(st, 1, *m.read);
  else
    sqlite3_bind_null(st, 1);
  bindText(st, 2, m.orgGrp);
  bindText(st, 3, m.subject);
  bindText(st, 4, m.messageId);
  bindText(st, 5, m.date);
  bindText(st, 6, m.from);
  bindText(st, 7, m.frenName);
  // Mes1 to Mes6 are parameters 8 to 13, after the seven bound above.
  for (int i = 0; i < 6; ++i) bindText(st, 8 + i, m.mes[static_cast<std::size_t>(i)]);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) fail(rc, "insert into " + quote(table_));
}

void StoreWriter::createOutgoing() {
  exec(kOutgoing, "create the table \"Outgoing\"");
}

void StoreWriter::commit() {
  sqlite3_finalize(iniInsert_);
  sqlite3_finalize(messageInsert_);
  iniInsert_ = messageInsert_ = nullptr;
  exec("COMMIT", "commit");
  // Set only after COMMIT succeeds; if it fails, close still rolls back and deletes the file.
  committed_ = true;
}

// Turns a stored path with backslashes into one below dir: "\a\b.txt" becomes "a/b.txt". The
// leading slashes have to go, because joining a rooted path would discard dir. Binary mode keeps
// each CR LF as it is.
void writeLongFile(const std::string& dir, const std::string& rel, const std::string& content) {
  namespace fs = std::filesystem;
  std::string local = rel;
  for (char& c : local)
    if (c == '\\') c = '/';
  while (!local.empty() && local.front() == '/') local.erase(0, 1);
  const fs::path file = platform::nativePath(dir) / platform::nativePath(local);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffer, so the test that follows also catches a write that fails only
  // then.
  out.close();
  if (!out) throw std::runtime_error("store maker: cannot write " + platform::pathText(file));
}

std::vector<IniRecord> iniRecords(const std::string& name, const std::string& address,
                                  const std::string& idNumber, const std::string& keepText,
                                  const std::vector<std::string>& groups) {
  // Index 0 is Data01, so the first record fills Data01, Data02 and Data06, and the second fills
  // Data01 and Data04. The group list ends every name with CR LF, the last one included.
  IniRecord first{}, second{};
  first[0] = name;
  first[1] = address;
  first[5] = idNumber;
  second[0] = keepText;
  std::string list;
  for (const auto& g : groups) list += g + "\r\n";
  second[3] = list;
  return {first, second};
}

void writeStore(const std::string& dir, const StoreContents& contents) {
  {
    // The inner block closes the database before any long file is written, and an exception in it
    // leaves no long files behind.
    StoreWriter store(dir);
    for (const auto& rec : contents.iniInfo) store.addIniRecord(rec);
    for (const auto& t : contents.tables) {
      store.beginTable(t.name);
      for (const auto& m : t.messages) store.addMessage(m);
    }
    if (contents.withOutgoing) store.createOutgoing();
    store.commit();
  }
  for (const auto& [rel, content] : contents.longFiles) writeLongFile(dir, rel, content);
}

}  // namespace merpsion::storemaker
