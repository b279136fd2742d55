#include "storemaker/store_maker.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace merpsion::storemaker {

namespace {

const char* kSchema = R"sql(
CREATE TABLE "INI Info" (
  "ID" INTEGER PRIMARY KEY,
  "Data01" TEXT, "Data02" TEXT, "Data03" TEXT, "Data04" TEXT, "Data05" TEXT,
  "Data06" TEXT, "Data07" TEXT, "Data08" TEXT, "Data09" TEXT, "Data10" TEXT
);
)sql";

const char* kOutgoing = R"sql(
CREATE TABLE "Outgoing" (
  "ID" INTEGER PRIMARY KEY, "To" TEXT, "Subject" TEXT, "Message" TEXT, "From" TEXT,
  "Date" TEXT, "References" TEXT, "Filename" TEXT, "Mail" INTEGER DEFAULT 0,
  "Keep" INTEGER DEFAULT 0
);
)sql";

std::string quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

void check(sqlite3* db, int rc, const std::string& doing) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error("store maker: " + doing + ": " + sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
  if (v) sqlite3_bind_text(st, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
  else sqlite3_bind_null(st, i);
}

}  // namespace

std::vector<IniRecord> iniRecords(const std::string& name, const std::string& address,
                                  const std::string& idNumber, const std::string& keepText,
                                  const std::vector<std::string>& groups) {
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

static void createMessageTable(sqlite3* db, const std::string& name) {
  const std::string sql = "CREATE TABLE " + quote(name) +
                          " (\"ID\" INTEGER PRIMARY KEY, \"Read\" INTEGER DEFAULT 0, "
                          "\"Org_grp\" TEXT, \"Subject\" TEXT, \"Message_ID\" TEXT, "
                          "\"Date\" TEXT, \"From\" TEXT, \"Fren_name\" TEXT, \"Mes1\" TEXT, "
                          "\"Mes2\" TEXT, \"Mes3\" TEXT, \"Mes4\" TEXT, \"Mes5\" TEXT, "
                          "\"Mes6\" TEXT)";
  check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), "create " + name);
}

static void insertMessages(sqlite3* db, const std::string& table,
                    const std::vector<MessageSpec>& messages) {
  const std::string sql = "INSERT INTO " + quote(table) +
                          " (\"Read\", \"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", "
                          "\"From\", \"Fren_name\", \"Mes1\", \"Mes2\", \"Mes3\", \"Mes4\", "
                          "\"Mes5\", \"Mes6\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
  sqlite3_stmt* st = nullptr;
  check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare " + table);
  for (const auto& m : messages) {
    sqlite3_reset(st);
    if (m.read) sqlite3_bind_int64(st, 1, *m.read);
    else sqlite3_bind_null(st, 1);
    bindText(st, 2, m.orgGrp);
    bindText(st, 3, m.subject);
    bindText(st, 4, m.messageId);
    bindText(st, 5, m.date);
    bindText(st, 6, m.from);
    bindText(st, 7, m.frenName);
    for (int i = 0; i < 6; ++i) bindText(st, 8 + i, m.mes[static_cast<std::size_t>(i)]);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      sqlite3_finalize(st);
      check(db, rc, "insert into " + table);
    }
  }
  sqlite3_finalize(st);
}

void writeStore(const std::string& dir, const StoreSpec& spec) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  const std::string path = (fs::path(dir) / "merrow.mdb").string();
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("store maker: cannot create " + path);
  }
  try {
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    check(db, sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), "create INI Info");
    sqlite3_stmt* st = nullptr;
    check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO \"INI Info\" (\"Data01\", \"Data02\", \"Data03\", "
                             "\"Data04\", \"Data05\", \"Data06\", \"Data07\", \"Data08\", "
                             "\"Data09\", \"Data10\") VALUES (?,?,?,?,?,?,?,?,?,?)",
                             -1, &st, nullptr),
          "prepare INI Info");
    for (const auto& rec : spec.iniInfo) {
      sqlite3_reset(st);
      for (int i = 0; i < 10; ++i) bindText(st, i + 1, rec[static_cast<std::size_t>(i)]);
      sqlite3_step(st);
    }
    sqlite3_finalize(st);
    for (const auto& t : spec.tables) {
      createMessageTable(db, t.name);
      insertMessages(db, t.name, t.messages);
    }
    if (spec.withOutgoing)
      check(db, sqlite3_exec(db, kOutgoing, nullptr, nullptr, nullptr), "create Outgoing");
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  for (const auto& [rel, content] : spec.longFiles) {
    std::string local = rel;
    for (char& c : local)
      if (c == '\\') c = '/';
    while (!local.empty() && local.front() == '/') local.erase(0, 1);
    const fs::path file = fs::path(dir) / local;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("store maker: cannot write " + file.string());
  }
}

}  // namespace merpsion::storemaker
