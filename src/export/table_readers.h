// SPDX-License-Identifier: GPL-3.0-or-later
// The chosen tables of an export read ahead of the gathering pass: worker
// threads, each with a connection of its own to the store file, read whole
// tables into chunks of records while the calling thread plans the ones
// before. The calling thread takes them back table by table, in the chosen
// order, so the plan is the same as a read on one thread makes.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "export/worker_crew.h"
#include "store/store.h"

namespace merpsion {

// One record of a scan as the readers hand it back: the record's identity,
// its Yes/No field and its text fields, valid until the visit returns.
struct ReadRecord {
  static constexpr int kMaxTexts = 16;
  std::int64_t recordId = 0;
  int yesNo = 0;
  std::string_view texts[kMaxTexts];
};

// One table to read: its name, and whether only its unread records are.
struct TableRead {
  std::string table;
  bool unreadOnly = true;
};

// How much is read ahead. A reader queues its records a chunk at a time;
// it waits while the chunks queued for tables after the one being handed
// back pass aheadBytes, or, reading that one, while its own pass
// currentBytes (it is never held by aheadBytes, or the two threads could
// wait for each other).
struct ReadAheadLimits {
  std::size_t chunkBytes = 256u << 10;
  std::size_t aheadBytes = 4u << 20;
  std::size_t currentBytes = 1u << 20;
};

class TableReaders {
 public:
  // Starts up to workers threads reading tables in order. fields are read
  // from every table; fields[yesNoField] as Yes/No, the rest as texts.
  TableReaders(const store::Database& db, std::vector<TableRead> tables,
               std::vector<std::string_view> fields, int yesNoField, int workers,
               ReadAheadLimits limits = {});
  ~TableReaders();
  TableReaders(const TableReaders&) = delete;
  TableReaders& operator=(const TableReaders&) = delete;

  // Hands table i's records to visit in the store's order, waiting for them
  // (with ui yielded while it waits); then throws the StoreError the table's
  // reading ended with, if any. Tables are taken in order, each once.
  void forEach(std::size_t i, Ui& ui, const std::function<void(const ReadRecord&)>& visit);

  // How many worker threads an export on this machine reads with.
  static int defaultWorkers();

 private:
  struct Table {
    std::deque<std::string> chunks;
    std::size_t bytes = 0;
    bool done = false;
    std::exception_ptr error;
  };
  void work();
  void readTable(const store::Database& db, std::size_t i);
  // Queues chunk for table i, waiting while too much is read ahead; false
  // when the reading is to stop.
  bool push(std::size_t i, std::string& chunk);
  void finishTable(std::size_t i, std::exception_ptr error);

  const std::string path_;
  const int busyTimeoutMs_;
  const std::vector<TableRead> reads_;
  const std::vector<std::string_view> fields_;
  const int yesNoField_;
  const ReadAheadLimits limits_;

  std::vector<Table> tables_;
  std::size_t next_ = 0;     // the next table a worker takes
  std::size_t current_ = 0;  // the table being handed back
  std::size_t queued_ = 0;   // bytes of every queued chunk
  WorkerCrew crew_;          // last: stopped and joined first
};

}  // namespace merpsion
