// SPDX-License-Identifier: GPL-3.0-or-later
// Access files as a damaged disk or copy may leave them: the bytes become the
// store file and everything the program reads of a store is read from it,
// through the engine its first bytes choose (JET for the seeds). A fault in
// the file must end in a StoreError, never a crash or a hang. The same bytes
// as UTF-8 go through the Windows-1252 conversion, which never gives out more
// characters than it was given bytes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/cp1252.h"
#include "store/store.h"

namespace {

namespace store = merpsion::store;

const std::string& inputPath() {
  static const std::string path = "jet-fuzz-" + std::to_string(getpid()) + ".mdb";
  return path;
}

void readEverything(const store::Database& db) {
  // A store whose tables or a table's fields cannot be listed is damaged.
  const auto tables = db.tables();
  if (!tables) return;
  for (const auto& table : *tables) {
    const auto names = db.fields(table);
    if (!names) return;
    const std::vector<std::string_view> fields(names->begin(), names->end());
    int records = 0;
    // A table that cannot be read is damaged: the next one may still read.
    const merpsion::platform::Status scanned =
        db.scan(table, fields, [&](const store::ScannedRecord& r) {
          for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
            (void)r.text(i);
            (void)r.yesNo(i);
            (void)r.isNull(i);
          }
          return ++records < 200;
        });
    if (!scanned) continue;
    if (db.hasField(table, "Read") != store::FieldPresence::Present ||
        db.hasField(table, "Mes1") != store::FieldPresence::Present)
      continue;
    // A table that cannot be counted is damaged: the next one may still read.
    if (!db.countRecords(table)) continue;
    const auto reader = store::RecordReader::open(db, table, {"Mes1", "Mes2"});
    if (!reader) continue;
    store::RecordReader& bodies = **reader;
    records = 0;
    (void)db.scanUnread(table, {"Message_ID"}, [&](const store::ScannedRecord& r) {
      // A record that cannot be read is damaged: the next one may still read.
      (void)bodies.read(r.recordId(), [](const store::ScannedRecord& b) { (void)b.text(0); });
      (void)bodies.read(r.recordId() + 1, [](const store::ScannedRecord& b) { (void)b.text(1); });
      return ++records < 200;
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (store::utf8ToCp1252(bytes.substr(0, 4096)).size() > std::min<std::size_t>(size, 4096))
    __builtin_trap();
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // A StoreError thrown through the store's calls ends the run: none may be.
  {
    const auto opened = store::Database::open(inputPath());
    if (!opened) return 0;
    const store::Database& db = **opened;
    readEverything(db);
    store::RecordCursor ini;
    ini.setDatabasePath(inputPath());
    ini.setRecordSource(std::string(store::kIniInfo));
    // A damaged record stops the walk; what matters is that nothing crashes.
    if (ini.open()) {
      for (int i = 0; i < 3 && !ini.atEnd(); ++i) {
        (void)ini.text("Data01");
        (void)ini.text("Data04");
        if (!ini.moveNext()) break;
      }
      (void)ini.findFirst("<none>");
    }
  }
  return 0;
}
