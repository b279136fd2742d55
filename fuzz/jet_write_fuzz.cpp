// SPDX-License-Identifier: GPL-3.0-or-later
// Access files as a damaged disk or copy may leave them, given to both writes
// of the JET engine: read flags set in the message tables and Outgoing
// records added (one with a body long enough for a chain of long-value
// pages). Each write either is refused, and then the file is byte for byte
// what it was, or it puts a copy that passed the check in the file's place,
// and then merrow.bak holds the bytes that were there. Never a crash or a
// hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace {

namespace store = merpsion::store;

const std::string& dir() {
  static const std::string path = [] {
    const std::string d = "jet-write-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return path;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs one write; false when it was refused (the store did not open, or
// the write gave a failure). A StoreError thrown through the store's calls
// ends the run: none may be.
template <typename Write>
bool attempt(const std::string& path, Write write) {
  const auto opened = store::Database::open(path);
  if (!opened) return false;
  return write(**opened).ok();
}

// The file is what it was after a refusal, and after a write that found
// nothing to change (no backup is made then); after a write that changed the
// file the old bytes are the backup.
void expectKept(const std::string& path, const std::string& before, bool written) {
  const std::string backup = dir() + "/merrow.bak";
  const bool swapped = written && std::filesystem::exists(backup);
  if (swapped ? bytesOf(backup) != before : bytesOf(path) != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = dir() + "/merrow.mdb";
  std::filesystem::remove(dir() + "/merrow.bak");
  const std::string input(reinterpret_cast<const char*>(data), size);
  put(path, input);

  std::vector<std::pair<std::string, std::vector<std::int64_t>>> flags;
  const bool read = attempt(path, [&](store::Database& db) -> merpsion::platform::Status {
    const auto tables = db.tables();
    if (!tables) return tables.status();
    for (const auto& table : *tables) {
      if (db.hasField(table, "Read") != store::FieldPresence::Present) continue;
      std::vector<std::int64_t> ids;
      const merpsion::platform::Status scanned =
          db.scan(table, {"Read"}, [&](const store::ScannedRecord& r) {
            ids.push_back(r.recordId());
            return ids.size() < 40;
          });
      if (!scanned) return scanned;
      flags.emplace_back(table, std::move(ids));
    }
    return {};
  });
  if (!read) return 0;

  bool written = attempt(path, [&](store::Database& db) -> merpsion::platform::Status {
    const auto t = store::Transaction::begin(db);
    if (!t) return t.status();
    for (const auto& [table, ids] : flags) {
      const auto w = store::FieldWriter::open(db, table, "Read");
      if (!w) return w.status();
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (merpsion::platform::Status set = (*w)->set(ids[i], std::int64_t(i % 2)); !set)
          return set;
    }
    return (*t)->commit();
  });
  expectKept(path, input, written);

  const std::string now = bytesOf(path);
  std::filesystem::remove(dir() + "/merrow.bak");
  written = attempt(path, [&](store::Database& db) -> merpsion::platform::Status {
    const auto t = store::Transaction::begin(db);
    if (!t) return t.status();
    const auto inserter = store::RecordInserter::open(
        db, store::kOutgoing, {"To", "Subject", "Message", "From", "Date", "Mail", "Keep"});
    if (!inserter) return inserter.status();
    store::RecordInserter& add = **inserter;
    merpsion::platform::Status added =
        add.add({std::string("To: a@b\r\n"), std::string("Hi"), std::string("short\r\n"),
                 std::string("From: c@d\r\n"), std::string("Message-ID: <1@d>\r\n"),
                 std::int64_t{1}, std::int64_t{0}});
    if (added)
      added = add.add({std::string("To: e@f\r\n"), std::string("Long"), std::string(9000, 'x'),
                       std::string("From: c@d\r\n"), std::string("Message-ID: <2@d>\r\n"),
                       std::int64_t{0}, std::int64_t{1}});
    if (!added) return added;
    return (*t)->commit();
  });
  expectKept(path, now, written);
  return 0;
}
