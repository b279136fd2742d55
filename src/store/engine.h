// SPDX-License-Identifier: GPL-3.0-or-later
// The store engines behind Database, RecordCursor and the scans: SQLite
// (sqlite_engine.cpp), Access files through libmdb (jet_engine.cpp) and, on
// Windows, Access files through the Access driver (odbc_engine.cpp). Only
// code in src/store includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"

namespace merpsion::store::detail {

// A forward pass over one table, standing on one record at a time. Columns
// are numbered from 0 in the order the pass was opened with.
class RecordStream {
 public:
  virtual ~RecordStream() = default;
  // Moves to the next record (the first on the first call); false at the end.
  virtual bool next() = 0;
  virtual std::int64_t recordId() const = 0;
  virtual bool isNull(int column) const = 0;
  // Valid until the next call of next().
  virtual std::string_view text(int column) const = 0;
  virtual int yesNo(int column) const = 0;
};

// Stands on one record given by its identity.
class RecordLookup {
 public:
  virtual ~RecordLookup() = default;
  // The record, or nullptr when the table holds none of that identity.
  virtual const RecordStream* find(std::int64_t recordId) = 0;
};

class FieldSetter {
 public:
  virtual ~FieldSetter() = default;
  virtual void set(std::int64_t recordId, const FieldValue& value) = 0;
};

// Adds records with values for the columns it was made for, in their order.
class RecordAdder {
 public:
  virtual ~RecordAdder() = default;
  virtual void add(const std::vector<FieldValue>& values) = 0;
};

enum class Filter { All, Unread };

// Table and column names given to an engine are the stored spellings.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual bool readOnly() const = 0;
  // False when a second reader of the file in the same program is not known
  // to be safe (libmdb): every read then stays on one thread.
  virtual bool threadedReads() const { return true; }
  virtual std::vector<std::string> tables() = 0;
  // Field names in their stored order.
  virtual std::vector<std::string> fields(const std::string& table) = 0;
  // The field names of every table, by table.
  virtual std::map<std::string, std::vector<std::string>> allFields() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& t : tables()) out.emplace(t, fields(t));
    return out;
  }

  // A pass over the table's records from the first one, or from the record
  // `from` on; with Filter::Unread only those whose column `readColumn` is
  // false or null. With checkKinds a column that is neither text, number nor
  // Yes/No is refused now; without, when it is read.
  virtual std::unique_ptr<RecordStream> open(const std::string& table,
                                             const std::vector<std::string>& columns, Filter filter,
                                             const std::string& readColumn,
                                             std::optional<std::int64_t> from, bool checkKinds) = 0;
  // A pass like open's whose records are chosen on the way: chooser sees
  // each record (of the filter) with indexColumns and says whether the pass
  // stands on it; the pass hands out textColumns of the chosen ones only.
  // The default reads both sets of every record; SQLite reads the text
  // columns of the chosen records only. An exception of chooser ends the
  // pass and comes out of next(). One such pass at a time per engine.
  using Chooser = std::function<bool(const RecordStream& index)>;
  virtual std::unique_ptr<RecordStream> openChoosing(const std::string& table,
                                                     const std::vector<std::string>& indexColumns,
                                                     const std::vector<std::string>& textColumns,
                                                     Filter filter, const std::string& readColumn,
                                                     const Chooser& chooser);
  virtual std::unique_ptr<RecordLookup> lookup(const std::string& table,
                                               const std::vector<std::string>& columns) = 0;
  virtual TableCounts count(const std::string& table, const std::string& readColumn) = 0;
  // The first record whose column equals value exactly.
  virtual std::optional<std::int64_t> findFirst(const std::string& table, const std::string& column,
                                                std::string_view value) = 0;

  // Writing (on a JET 3 file the JET engine throws ReadOnly).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  virtual std::unique_ptr<FieldSetter> fieldSetter(const std::string& table,
                                                   const std::string& column) = 0;
  virtual void insert(const std::string& table,
                      const std::vector<std::pair<std::string, FieldValue>>& values) = 0;
  virtual std::unique_ptr<RecordAdder> recordAdder(const std::string& table,
                                                   const std::vector<std::string>& columns) = 0;
};

std::unique_ptr<Engine> openSqliteEngine(const std::string& path, int busyTimeoutMs);
std::unique_ptr<Engine> openJetEngine(const std::string& path, bool jet3, int busyTimeoutMs);

// The ODBC engine (odbc_engine.cpp) on the store at path through the
// connection string given; driverName names the driver in the message of a
// machine without it.
inline constexpr std::string_view kAccessDriver = "Microsoft Access Driver (*.mdb)";
std::unique_ptr<Engine> openOdbcEngine(const std::string& connection, const std::string& path,
                                       std::string_view driverName);
// The connection strings of the Access driver and of the SQLite ODBC driver
// (which tests the engine on Linux) for the file at path.
std::string accessConnection(const std::string& path);
std::string sqliteOdbcConnection(const std::string& path, int busyTimeoutMs);

// A Yes/No value held as text: true unless it reads as the number zero (an
// empty text is false).
int yesNoFromText(std::string_view text);

// ASCII letters folded, as both engines match names.
bool sameName(std::string_view a, std::string_view b);

}  // namespace merpsion::store::detail
