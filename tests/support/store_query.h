// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a store file directly in tests, past the program's own code.
#pragma once

#include <sqlite3.h>

#include <string>

namespace merpsion::testing {

// The first column of the first row of sql (a count), or -1 when the store
// cannot be read. Opened for writing, so that opening rolls back what a killed
// writer left in its journal.
inline int queryCount(const std::string& storePath, const std::string& sql) {
  sqlite3* db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace merpsion::testing
