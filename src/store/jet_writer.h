// SPDX-License-Identifier: GPL-3.0-or-later
// The page writer of Access (JET 4) stores: the two changes MerPsion makes to
// the offline reader's merrow.mdb, written into a copy of it page by page.
// Only the JET engine (jet_engine.cpp) uses it; nothing above src/store knows
// of it.
//
// - A Yes/No value lives in the row's null mask: setting one is one bit of
//   one live row, in place. A row moved to another page (its offset has the
//   lookup flag and holds a pointer) is followed; a deleted row is never
//   touched.
// - An added record is packed in the table's own column order, its Memo
//   values kept in the row, on one long-value (LVAL) page or on a chain of
//   them, by size; a new data page is taken at the end of the file when the
//   table's last one is full, and the database's and the table's usage maps
//   say so; the table definition's row count and AutoNumber value follow; the
//   AutoNumber primary key gets its entry at the end of its last leaf; a full
//   page of the index gets a new one beside it, up to the root, which moves
//   its entries one level down when it is full itself.
// - Anything the writer does not maintain is refused before a byte changes:
//   an index on any other column, a Yes/No column inside an index, a layout
//   it does not recognise. The caller writes a copy, never the user's file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "store/store.h"

namespace merpsion::store::detail {

inline constexpr std::size_t kJetPageSize = 4096;

// Why the writer stopped: a reason, without the store's name.
class JetWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JetColumn {
  std::string name;  // Windows-1252
  int type = 0;
  int number = 0;    // the column's number in rows (its null-mask bit)
  int varIndex = 0;  // its place in the variable columns' offset table
  int fixedOffset = 0;
  int length = 0;
  int flags = 0;
  bool fixed() const { return (flags & 0x01) != 0; }
  bool autoNumber() const { return (flags & 0x04) != 0; }
};

struct JetIndex {
  std::vector<int> columns;   // column numbers
  std::vector<int> order;     // 1 ascending
  std::uint32_t usedMap = 0;  // its pages' usage map (a row pointer)
  std::uint32_t firstPage = 0;
  std::size_t countOffset = 0;  // its entry count in the definition's first page
};

struct JetTable {
  std::uint32_t page = 0;
  std::uint32_t rows = 0;
  std::uint32_t autoNumber = 0;
  int maxColumns = 0;
  int varColumns = 0;
  std::vector<JetColumn> columns;
  std::vector<JetIndex> indexes;
  std::uint32_t ownedMap = 0;  // row pointers (row | page << 8)
  std::uint32_t freeMap = 0;
  std::map<int, std::pair<std::uint32_t, std::uint32_t>> longValueMaps;  // by column number
  const JetColumn* column(const std::string& name) const;
};

// The pages of one JET 4 file, read when first asked for and written back on
// flush (and whenever many are held).
class JetPages {
 public:
  JetPages(const std::string& path, bool write);
  ~JetPages();
  JetPages(const JetPages&) = delete;
  JetPages& operator=(const JetPages&) = delete;
  std::uint32_t count() const { return count_; }
  // The pages the file held when opened; those at or past it were added.
  std::uint32_t countAtOpen() const { return countAtOpen_; }
  // Every page written back so far (flush writes the rest first).
  const std::set<std::uint32_t>& written() const { return written_; }
  const std::vector<std::uint8_t>& read(std::uint32_t page);
  std::vector<std::uint8_t>& change(std::uint32_t page);
  // The page's bytes into a buffer of the caller's, without holding it.
  void peek(std::uint32_t page, std::vector<std::uint8_t>& into);
  // A new page at the end of the file, all zero.
  std::pair<std::uint32_t, std::vector<std::uint8_t>*> append();
  // Writes the changed pages back and lets go of every page held, when many
  // are: only between changes, as it ends every reference read() gave.
  void trim();
  // Writes every changed page back into the file (not yet to the disk).
  void writeOut();
  // Writes every changed page and flushes the file to disk.
  void flush();
  const std::string& path() const { return path_; }

 private:
  void writeBack();
  // Reads one page of the file into into (P bytes); throws with the file's
  // name and the system's reason when it cannot.
  void readPage(std::uint32_t page, std::uint8_t* into);
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t countAtOpen_ = 0;
  std::set<std::uint32_t> written_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> held_;
  std::map<std::uint32_t, bool> dirty_;
};

// Whether MerPsion writes into this Access file, judged by its first page: a
// failure says why not (a JET 3 file, an encoded one, one with a password).
[[nodiscard]] platform::Status jetFileRefusal(const std::string& path);

// Whether a data page written with Yes/No values only is what it was but for
// them: the same header and row offsets, byte for byte (so the same rows,
// live and deleted, for any reader), and every other byte that differs
// inside the null mask at the end of one of the rows given.
bool jetOnlyYesNoChanged(const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now,
                         const std::set<std::uint32_t>& rows);

// Whether the usage map a row pointer names (a table's list of its pages)
// reads the same in both files: its row, and the map pages it lists, byte for
// byte. Only pages in written can differ; false when the map cannot be read.
bool jetSameUsageMap(JetPages& was, JetPages& now, std::uint32_t pointer,
                     const std::set<std::uint32_t>& written);

class JetWriter {
 public:
  explicit JetWriter(JetPages& pages) : pages_(pages) {}
  const JetTable& table(std::uint32_t tdefPage);

  // Whether the writer sets this Yes/No column; a failure says why not.
  [[nodiscard]] platform::Status flagRefusal(const JetTable& t, const std::string& column) const;
  // Whether the writer adds records to this table; a failure says why not.
  [[nodiscard]] platform::Status addRefusal(const JetTable& t) const;

  // Sets a Yes/No value of the record (page << 16 | row) in place; false when
  // the record is not a live row of the table.
  bool setYesNo(std::uint32_t tdefPage, const std::string& column, std::int64_t record, bool value);
  // Adds a record; returns its identity (page << 16 | row) and its AutoNumber.
  std::pair<std::int64_t, std::uint32_t> addRow(
      std::uint32_t tdefPage, const std::vector<std::pair<std::string, FieldValue>>& values);
  // The rows whose Yes/No values were set, by page (where the record lies
  // now, a moved one's pointer followed).
  const std::map<std::uint32_t, std::set<std::uint32_t>>& yesNoRows() const { return yesNoRows_; }
  // Writes the table definitions' counters and every changed page back into
  // the file; JetPages::flush must still take them to the disk.
  void finish();

 private:
  JetTable parse(std::uint32_t tdefPage);
  std::uint32_t rowPageFor(JetTable& t, std::size_t size);
  std::uint32_t newDataPage(JetTable& t, const char* owner, std::uint32_t ownedMap,
                            std::uint32_t freeMap);
  void markInMap(std::uint32_t mapPointer, std::uint32_t page, bool on);
  std::uint32_t putRow(std::uint32_t page, const std::string& row, std::uint16_t flags = 0);
  std::string packMemo(JetTable& t, const JetColumn& c, const std::string& utf16,
                       std::size_t roomInRow);
  std::uint32_t longValueRow(JetTable& t, const JetColumn& c, const std::string& bytes);
  void addIndexEntry(JetTable& t, JetIndex& index, std::uint32_t key, std::int64_t record);
  bool appendInPlace(const JetTable& t, const JetIndex& index, const std::string& entry);
  std::uint32_t newIndexPage(const JetIndex& index);
  std::uint32_t lastDataPage(const JetTable& t);
  // True when a live row of the table points to this row as where its
  // record now lies.
  bool movedTarget(std::uint32_t tdefPage, std::uint32_t page, std::uint32_t row);
  std::vector<std::uint32_t> mapPages(std::uint32_t mapPointer);

  JetPages& pages_;
  std::map<std::uint32_t, JetTable> tables_;
  std::map<std::uint32_t, std::uint32_t> lastPage_;  // by table, pages added to
  std::map<std::pair<std::uint32_t, int>, std::uint32_t> lvalPage_;
  std::map<std::uint32_t, std::set<std::uint32_t>> moved_;  // row pointers, by table
  std::map<std::uint32_t, std::set<std::uint32_t>> yesNoRows_;
};

}  // namespace merpsion::store::detail
