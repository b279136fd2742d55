// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/table_readers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace merpsion {

namespace {

// The most emptied chunks kept for their memory.
constexpr std::size_t kSpareChunks = 8;
// How long the calling thread waits for a chunk before it yields to its Ui.
constexpr auto kYieldEvery = std::chrono::milliseconds(20);

// A record in a chunk: its identity (8 bytes), its Yes/No field (4 bytes),
// the lengths of its texts (4 bytes each), then the texts' bytes.
template <typename T>
void appendRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <typename T>
T rawAt(const char* at) {
  // Texts of any length lie before a record, so at may not be aligned for T; copying the bytes
  // works at any address.
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

}  // namespace

TableReaders::TableReaders(const store::Database& db, std::vector<TableRead> tables,
                           std::vector<std::string_view> fields, int yesNoField, int workers,
                           ReadAheadLimits limits)
    : path_(db.path()),
      busyTimeoutMs_(db.busyTimeoutMs()),
      reads_(std::move(tables)),
      fields_(std::move(fields)),
      yesNoField_(yesNoField),
      limits_(limits),
      tables_(reads_.size()) {
  // One field more than kMaxTexts fits, as the Yes/No field takes no text slot.
  if (fields_.empty() || fields_.size() > ReadRecord::kMaxTexts + 1 || yesNoField_ < 0 ||
      yesNoField_ >= static_cast<int>(fields_.size()))
    throw std::invalid_argument("TableReaders: fields do not fit a ReadRecord");
  // One worker is started even when workers is 0, since forEach only waits for chunks and reads no
  // table itself. More workers than tables would find nothing to take.
  const int n = std::max(1, std::min<int>(workers, static_cast<int>(reads_.size())));
  crew_.start(n, [this] { work(); });
}

TableReaders::~TableReaders() = default;

int TableReaders::defaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() gives 0 when the number is unknown, which is treated as one core.
  // Otherwise a core is left for the caller: 2 cores give 1 worker, 8 give 4.
  return cores <= 1 ? 0 : static_cast<int>(std::min(4u, cores - 1));
}

void TableReaders::work() {
  // The connection is opened on the thread that uses it. When it cannot be
  // opened, each table this thread takes ends with that error, so that none
  // is left waited for.
  std::unique_ptr<store::Database> db;
  std::exception_ptr openError;
  try {
    db = std::make_unique<store::Database>(path_, busyTimeoutMs_);
  } catch (...) {
    openError = std::current_exception();
  }
  for (;;) {
    std::size_t i;
    {
      std::lock_guard lock(crew_.mutex);
      if (crew_.stopped || next_ >= tables_.size()) return;
      i = next_++;
    }
    if (openError) {
      finishTable(i, openError);
      continue;
    }
    readTable(*db, i);
  }
}

void TableReaders::readTable(const store::Database& db, std::size_t i) {
  std::string chunk;
  {
    std::lock_guard lock(crew_.mutex);
    chunk = crew_.take();
  }
  bool stopped = false;
  const int fieldCount = static_cast<int>(fields_.size());
  const auto visit = [&](const store::ScannedRecord& r) {
    appendRaw<std::int64_t>(chunk, r.recordId());
    appendRaw<std::int32_t>(chunk, r.yesNo(yesNoField_));
    // Texts are numbered with the Yes/No field left out: when it is the second of three fields,
    // text 0 is field 0 and text 1 is field 2.
    for (int f = 0; f < fieldCount; ++f)
      if (f != yesNoField_)
        appendRaw<std::uint32_t>(chunk, static_cast<std::uint32_t>(r.text(f).size()));
    for (int f = 0; f < fieldCount; ++f)
      if (f != yesNoField_) chunk.append(r.text(f));
    // Tested only after a whole record, so no record is split between chunks; a chunk may pass
    // chunkBytes by part of its last record.
    if (chunk.size() >= limits_.chunkBytes && !push(i, chunk)) {
      stopped = true;
      return false;
    }
    return true;
  };
  std::exception_ptr error;
  try {
    db.scanWith(reads_[i].unreadOnly, reads_[i].table, fields_, visit);
    if (!stopped && !chunk.empty()) push(i, chunk);
  } catch (...) {
    error = std::current_exception();
  }
  finishTable(i, error);
}

bool TableReaders::push(std::size_t i, std::string& chunk) {
  std::unique_lock lock(crew_.mutex);
  // The table being consumed has a limit of its own, apart from the one the other tables share, so
  // that a full read-ahead cannot block the table the caller waits for. The test comes before the
  // chunk is added, so a limit may be passed by up to a chunk.
  crew_.changed.wait(lock, [&] {
    if (crew_.stopped) return true;
    return i == current_ ? tables_[i].bytes < limits_.currentBytes
                         : queued_ - tables_[current_].bytes < limits_.aheadBytes;
  });
  if (crew_.stopped) return false;
  tables_[i].bytes += chunk.size();
  queued_ += chunk.size();
  tables_[i].chunks.push_back(std::move(chunk));
  chunk = crew_.take();
  lock.unlock();
  crew_.changed.notify_all();
  return true;
}

void TableReaders::finishTable(std::size_t i, std::exception_ptr error) {
  {
    std::lock_guard lock(crew_.mutex);
    tables_[i].done = true;
    tables_[i].error = std::move(error);
  }
  crew_.changed.notify_all();
}

void TableReaders::forEach(std::size_t i, Ui& ui,
                           const std::function<void(const ReadRecord&)>& visit) {
  const std::size_t texts = fields_.size() - 1;
  {
    std::lock_guard lock(crew_.mutex);
    // A worker held by the read-ahead limit may be filling this very table; the change and the
    // wake-up let it test against the current table's limit instead.
    current_ = i;
  }
  crew_.changed.notify_all();
  std::string chunk;
  for (;;) {
    {
      std::unique_lock lock(crew_.mutex);
      crew_.keep(chunk, kSpareChunks);
      Table& t = tables_[i];
      while (t.chunks.empty() && !t.done) {
        if (!crew_.changed.wait_for(lock, kYieldEvery,
                                    [&] { return !t.chunks.empty() || t.done; })) {
          lock.unlock();
          ui.yield();
          lock.lock();
        }
      }
      // Queued chunks go first: what was queued before a failure is still visited, and only then
      // is the error thrown, on the calling thread.
      if (t.chunks.empty()) {
        if (t.error) std::rethrow_exception(t.error);
        return;
      }
      chunk = std::move(t.chunks.front());
      t.chunks.pop_front();
      t.bytes -= chunk.size();
      queued_ -= chunk.size();
    }
    crew_.changed.notify_all();
    ReadRecord record;
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    while (at < end) {
      record.recordId = rawAt<std::int64_t>(at);
      record.yesNo = rawAt<std::int32_t>(at + 8);
      // With two texts of 3 and 5 bytes, the lengths are at 12 and 16, the texts at 20 and 23, and
      // the next record at 28.
      const char* lengths = at + 12;
      const char* bytes = lengths + 4 * texts;
      for (std::size_t f = 0; f < texts; ++f) {
        const auto n = rawAt<std::uint32_t>(lengths + 4 * f);
        // A view into chunk, which the next round replaces, so visit must copy any text it wants
        // to keep.
        record.texts[f] = std::string_view(bytes, n);
        bytes += n;
      }
      at = bytes;
      visit(record);
    }
  }
}

}  // namespace merpsion
