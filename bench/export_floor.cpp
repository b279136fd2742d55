// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of an export: the work no export of the store can avoid, done as
// tightly as one thread on libsqlite3 does it, as a program of its own so that
// it is timed as the export is (a child process, wall and CPU time, peak
// memory).
//
//   export_floor [--flush] STORE_DIR OUT_DIR SET_LIST
//
// For every message table of STORE_DIR/merrow.mdb (every table but "INI Info"
// and "Outgoing", in the file's order) it runs one SELECT of the exported
// fields (Org_grp, Subject, Message_ID, Date, From, Fren_name, Mes1-Mes6) of
// the unread records (Read 0 or NULL) and touches every column of every row
// (its bytes are summed into a checksum, so that nothing is skipped). It reads
// the long-message files those records name. Then it replaces in OUT_DIR the
// files that SET_LIST names, one "NAME SIZE" a line (the export's set): the
// old file of each name is deleted (as the export deletes the last set) and
// a new one written with the size given. That is the floor of the export's
// work. With --flush each new file is also flushed to the disk, then the
// directory, as the export flushes its set before it replaces the last one
// (a power cut must leave the last set or the new one whole): the floor of
// the export with that flush. It prints the unread records, the bytes read and the bytes written.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kLongMarker = "This message was too long for the database";

int fail(const std::string& why) {
  std::fprintf(stderr, "export_floor: %s\n", why.c_str());
  return 1;
}

std::string quoted(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::uint64_t mix(std::uint64_t sum, const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) sum = (sum ^ p[i]) * 1099511628211ull;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const bool flush = argc > 1 && std::string_view(argv[1]) == "--flush";
  if (flush) {
    --argc;
    ++argv;
  }
  if (argc != 4) return fail("usage: export_floor [--flush] STORE_DIR OUT_DIR SET_LIST");
  const std::string storeDir = argv[1];
  const std::string outDir = argv[2];
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((storeDir + "/merrow.mdb").c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return fail("cannot open the store in " + storeDir);

  std::vector<std::string> tables;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                       "('INI Info', 'Outgoing') AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }

  std::uint64_t sum = 14695981039346656037ull, rows = 0, readBytes = 0;
  std::vector<char> block(1 << 16);
  for (const std::string& table : tables) {
    const std::string sql =
        "SELECT \"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", \"From\", \"Fren_name\", "
        "\"Mes1\", \"Mes2\", \"Mes3\", \"Mes4\", \"Mes5\", \"Mes6\" FROM " +
        quoted(table) + " WHERE \"Read\" = 0 OR \"Read\" IS NULL";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return fail(sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < 12; ++c) {
        const unsigned char* p = sqlite3_column_text(st, c);
        const int n = sqlite3_column_bytes(st, c);
        if (p) sum = mix(sum, p, std::min(n, 1));
        readBytes += static_cast<std::uint64_t>(n);
      }
      const auto* mes1 = reinterpret_cast<const char*>(sqlite3_column_text(st, 6));
      const int mes1Bytes = sqlite3_column_bytes(st, 6);
      if (!mes1 || std::string_view(mes1, static_cast<std::size_t>(mes1Bytes))
                           .substr(0, kLongMarker.size()) != kLongMarker)
        continue;
      std::string rel(reinterpret_cast<const char*>(sqlite3_column_text(st, 7)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 7)));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (std::FILE* f = std::fopen((storeDir + rel).c_str(), "rb")) {
        std::size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
          sum = mix(sum, reinterpret_cast<const unsigned char*>(block.data()), 1);
          readBytes += got;
        }
        std::fclose(f);
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
  }
  sqlite3_close(db);

  std::ifstream list(argv[3]);
  std::string name;
  std::uint64_t size = 0, written = 0;
  std::memset(block.data(), 'x', block.size());
  std::vector<std::pair<std::string, std::uint64_t>> files;
  while (list >> name >> size) files.emplace_back(name, size);
  for (const auto& file : files) std::remove((outDir + "/" + file.first).c_str());
  for (const auto& file : files) {
    name = file.first;
    size = file.second;
    std::FILE* f = std::fopen((outDir + "/" + name).c_str(), "wb");
    if (!f) return fail("cannot create " + outDir + "/" + name);
    for (std::uint64_t left = size; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      if (std::fwrite(block.data(), 1, n, f) != n) return fail("cannot write " + name);
      left -= n;
    }
    if (flush && (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0))
      return fail("cannot flush " + name);
    if (std::fclose(f) != 0) return fail("cannot write " + name);
    written += size;
  }
  if (flush)
    if (const int dir = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  std::printf("%llu unread records, %llu bytes read, %llu bytes written (checksum %016llx)\n",
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(readBytes),
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(sum));
  return 0;
}
