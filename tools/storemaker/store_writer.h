// SPDX-License-Identifier: GPL-3.0-or-later
// The store maker's own writer of merrow.mdb, shared by writeStore and the
// streaming demo writer so that both lay out tables and records the same way.
#pragma once

#include <sqlite3.h>

#include <string>

#include "storemaker/store_maker.h"

namespace merpsion::storemaker {

// A new dir/merrow.mdb (any old one is removed) filled inside one transaction.
// Tables are created and filled one after the other; nothing is kept unless
// commit() runs: otherwise the half-made file is removed again.
class StoreWriter {
 public:
  explicit StoreWriter(const std::string& dir);  // also creates "INI Info"
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  const std::string& path() const { return path_; }

  void addIniRecord(const IniRecord& record);
  // Creates a message table; addMessage then appends to it.
  void beginTable(const std::string& name);
  void addMessage(const MessageRecord& message);
  void createOutgoing();
  void commit();

 private:
  void close() noexcept;  // rolls back and removes the file unless committed
  void exec(const std::string& sql, const std::string& doing);
  void fail(int rc, const std::string& doing);

  std::string path_;
  std::string table_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* iniInsert_ = nullptr;
  sqlite3_stmt* messageInsert_ = nullptr;
  bool committed_ = false;
};

// Writes a long-message file beside the store. rel is the name as Mes2 gives
// it, relative to dir with "\" as the separator ("\LONGMSG\00000042.TXT").
void writeLongFile(const std::string& dir, const std::string& rel, const std::string& content);

}  // namespace merpsion::storemaker
