// SPDX-License-Identifier: GPL-3.0-or-later
// The JET engine: the offline reader's own Microsoft Access file (JET 3 or
// JET 4), read through mdbtools' libmdb. A JET 4 file takes the two writes
// MerPsion makes (Yes/No values set, records added) through the page writer
// (jet_writer.h), never in place: a transaction gathers its changes, and the
// commit writes them into a copy beside the file, reads the copy back (every
// changed and added record, every table's record count), flushes it and puts
// it in the file's place by a rename, the previous file kept as merrow.bak. A
// kill, a full disk or a failed check leaves the old file or the new one
// whole. A JET 3 file is read only.
//
// What this engine does about libmdb:
// - Each pass over a table has an MdbHandle of its own (from a small pool),
//   because a handle holds the page being read: a pass and a RecordReader, or
//   two cursors, must not share one.
// - Text: a JET 3 file holds Windows-1252 bytes already, and they are taken
//   as they are (iconv would refuse the five bytes Windows-1252 leaves
//   undefined, and libmdb would write "?" for them). JET 4 text goes through
//   libmdb's conversion (mdb_unicode2ascii), given an iconv of our own from
//   UTF-16LE to UTF-8, whatever MDBICONV says, and an output buffer that no
//   text can fill, so that nothing is ever cut. Its input is trimmed where
//   libmdb would read past it (a lone byte at the end of an uncompressed run).
//   The UTF-8 then becomes Windows-1252.
// - No column is bound: mdb_fetch_row only marks where each value lies on the
//   page, and a field is converted when it is asked for. Memo fields are read
//   whole with mdb_ole_read and mdb_ole_read_next into a page-sized buffer,
//   following the chain of pages only as far as the length the field gives.
// - Before a table is read, every page its usage map names must lie inside the
//   file, so that a file cut short is reported instead of read as a shorter
//   table. The catalog is read with a bind size no longer than libmdb's name
//   buffers.
// - Yes/No values sit in the row's null mask: libmdb sets cur_value_len to 0
//   for true.
// - A record's identity is its page and row: page << 16 | row.
#include <glib.h>  // before mdbtools.h, which includes it inside extern "C"
#include <iconv.h>
#include <mdbtools.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/cp1252.h"
#include "store/engine.h"
#include "store/errors.h"
#include "store/jet_writer.h"

namespace merpsion::store::detail {

namespace {

constexpr int kOffsetMask = 0x1fff;
constexpr unsigned kMemoOverhead = MDB_MEMO_OVERHEAD;

std::string typeName(int type) {
  switch (type) {
    case MDB_MONEY:
      return "Currency";
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
      return "a number with a fraction";
    case MDB_DATETIME:
      return "Date/Time";
    case MDB_BINARY:
    case MDB_OLE:
      return "OLE Object";
    case MDB_REPID:
      return "Replication ID";
    default:
      return "type " + std::to_string(type);
  }
}

bool readableType(int type) {
  switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_TEXT:
    case MDB_MEMO:
      return true;
    default:
      return false;
  }
}

struct ColumnInfo {
  std::string name;  // Windows-1252
  int type = 0;
};

struct TableInfo {
  std::string name;        // Windows-1252, as callers name it
  std::string jetName;     // as libmdb names it (UTF-8)
  unsigned long page = 0;  // the table definition page
  bool checked = false;    // usage map checked against the file's end
  std::vector<ColumnInfo> columns;
};

class JetEngine;

// An MdbHandle of the engine's pool, given back when the lease ends.
class Lease {
 public:
  Lease(JetEngine& engine, MdbHandle* mdb) : engine_(&engine), mdb_(mdb) {}
  Lease(Lease&& o) noexcept
      : engine_(std::exchange(o.engine_, nullptr)), mdb_(std::exchange(o.mdb_, nullptr)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  MdbHandle* get() const { return mdb_; }

 private:
  JetEngine* engine_;
  MdbHandle* mdb_;
};

// A table definition read by libmdb, freed when it goes.
struct TableDef {
  MdbTableDef* def = nullptr;
  TableDef() = default;
  TableDef(const TableDef&) = delete;
  TableDef& operator=(const TableDef&) = delete;
  ~TableDef() {
    if (def) mdb_free_tabledef(def);
  }
};

class JetEngine final : public Engine {
 public:
  JetEngine(const std::string& path, bool jet3) : path_(path), jet3_(jet3) {
    pageSize_ = jet3 ? 2048 : 4096;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    if (!in || size < pageSize_ * 3)
      throw damaged(path_, "it is too short to hold a database, so it was cut short");
    if (size % pageSize_ != 0) throw damaged(path_, "it ends inside a page, so it was cut short");
    pages_ = size / pageSize_;
    try {
      readCatalog();
    } catch (...) {
      for (MdbHandle* mdb : idle_) mdb_close(mdb);
      throw;
    }
  }

  void readCatalog() {
    Lease first = lease();
    for (unsigned i = 0; i < first.get()->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(first.get()->catalog, i));
      if (!entry || !mdb_is_user_table(entry)) continue;
      TableInfo t;
      t.jetName = entry->object_name;
      t.name = utf8ToCp1252(t.jetName);
      t.page = entry->table_pg;
      tables_.push_back(std::move(t));
    }
  }

  ~JetEngine() override {
    for (MdbHandle* mdb : idle_) mdb_close(mdb);
  }

  const std::string& path() const { return path_; }
  bool jet3() const { return jet3_; }
  std::uint64_t pages() const { return pages_; }
  std::size_t pageSize() const { return pageSize_; }

  Lease lease() {
    if (!idle_.empty()) {
      MdbHandle* mdb = idle_.back();
      idle_.pop_back();
      return Lease(*this, mdb);
    }
    return Lease(*this, openHandle());
  }
  void giveBack(MdbHandle* mdb) { idle_.push_back(mdb); }

  bool readOnly() const override { return jet3_; }
  bool threadedReads() const override { return false; }

  std::vector<std::string> tables() override {
    std::vector<std::string> out;
    for (const auto& t : tables_) out.push_back(t.name);
    return out;
  }

  std::vector<std::string> fields(const std::string& table) override {
    TableInfo* t = find(table);
    if (!t) return {};
    std::vector<std::string> out;
    for (const auto& c : columnsOf(*t)) out.push_back(c.name);
    return out;
  }

  TableInfo* find(const std::string& table) {
    for (auto& t : tables_)
      if (t.name == table) return &t;
    return nullptr;
  }

  const std::vector<ColumnInfo>& columnsOf(TableInfo& t) {
    if (t.columns.empty()) {
      Lease l = lease();
      TableDef def;
      readTable(l.get(), t, def);
      for (unsigned i = 0; i < def.def->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def.def->columns, i));
        t.columns.push_back({utf8ToCp1252(col->name), col->col_type});
      }
    }
    return t.columns;
  }

  // Reads the table's definition and columns on this handle.
  void readTable(MdbHandle* mdb, TableInfo& t, TableDef& def) {
    MdbCatalogEntry* entry = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog && !entry; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (e && e->table_pg == t.page && mdb_is_user_table(e)) entry = e;
    }
    if (!entry || t.page >= pages_)
      throw damaged(path_, "the definition of the table \"" + t.name + "\" cannot be read");
    def.def = mdb_read_table(entry);
    // libmdb follows the usage map (the list of the table's pages) without
    // looking: it must be there, with its kind and first page.
    if (!def.def || !def.def->usage_map || def.def->map_sz < 5 || !mdb_read_columns(def.def) ||
        def.def->num_cols == 0 || def.def->num_cols != def.def->columns->len)
      throw damaged(path_, "the definition of the table \"" + t.name + "\" cannot be read");
    if (!t.checked) {
      checkUsageMap(mdb, t, def.def);
      t.checked = true;
    }
  }

  // Every data page the table's usage map names must lie inside the file,
  // and so must the map pages it lists. Read here, each map page once: libmdb
  // reads a map page again for every data page it finds there, and passes
  // over one it cannot read, so that the table would read as a shorter one.
  void checkUsageMap(MdbHandle* mdb, const TableInfo& t, MdbTableDef* def) {
    const auto pastTheEnd = [&] {
      return damaged(path_, "the table \"" + t.name +
                                "\" continues past the end of the file, so it was cut short");
    };
    // The highest bit set in [from, to) of a bitmap, or -1.
    const auto highest = [](const unsigned char* bits, std::size_t from, std::size_t to) {
      for (std::size_t i = to; i-- > from;)
        if (bits[i] != 0)
          for (std::size_t b = 8; b-- > 0;)
            if (bits[i] >> b & 1) return static_cast<std::int64_t>((i - from) * 8 + b);
      return std::int64_t{-1};
    };
    const unsigned char* map = def->usage_map;
    const std::size_t size = def->map_sz;
    if (map[0] == 0) {
      const std::int64_t last = highest(map, 5, size);
      const auto start =
          static_cast<std::uint32_t>(mdb_get_int32(const_cast<unsigned char*>(map), 1));
      if (last >= 0 && std::uint64_t{start} + static_cast<std::uint64_t>(last) >= pages_)
        throw pastTheEnd();
      return;
    }
    if (map[0] != 1) return;  // libmdb reads no other kind
    const std::uint64_t perMapPage = (pageSize_ - 4) * 8;
    for (std::size_t k = 0; 1 + 4 * k + 4 <= size; ++k) {
      const auto mapPage = static_cast<std::uint32_t>(
          mdb_get_int32(const_cast<unsigned char*>(map), static_cast<int>(1 + 4 * k)));
      if (mapPage == 0) continue;
      if (mapPage >= pages_ || mdb_read_alt_pg(mdb, mapPage) != static_cast<ssize_t>(pageSize_))
        throw pastTheEnd();
      const std::int64_t last = highest(mdb->alt_pg_buf, 4, pageSize_);
      if (last >= 0 && k * perMapPage + static_cast<std::uint64_t>(last) >= pages_)
        throw pastTheEnd();
    }
  }

  // The column numbers (into libmdb's columns) of the named columns.
  std::vector<int> columnNumbers(TableInfo& t, const std::vector<std::string>& columns,
                                 bool checkTypes) {
    const auto& known = columnsOf(t);
    std::vector<int> out;
    for (const auto& c : columns) {
      int found = -1;
      for (std::size_t i = 0; i < known.size() && found < 0; ++i)
        if (known[i].name == c) found = static_cast<int>(i);
      if (found < 0) throw noField(path_, t.name, c);
      if (checkTypes && !readableType(known[static_cast<std::size_t>(found)].type))
        throw unexpectedType(t.name, c, known[static_cast<std::size_t>(found)].type);
      out.push_back(found);
    }
    return out;
  }

  StoreError unexpectedType(std::string_view table, std::string_view field, int type) const {
    return failed(path_, "read the table \"" + std::string(table) + "\"",
                  "its field \"" + std::string(field) + "\" is of the kind " + typeName(type) +
                      ", where MerPsion expects text, a number or Yes/No");
  }

  std::unique_ptr<RecordStream> open(const std::string& table,
                                     const std::vector<std::string>& columns, Filter filter,
                                     const std::string& readColumn,
                                     std::optional<std::int64_t> from, bool checkKinds) override;
  std::unique_ptr<RecordLookup> lookup(const std::string& table,
                                       const std::vector<std::string>& columns) override;
  TableCounts count(const std::string& table, const std::string& readColumn) override;
  std::optional<std::int64_t> findFirst(const std::string& table, const std::string& column,
                                        std::string_view value) override;

  void begin() override {
    if (jet3_) throw detail::readOnly(path_);
    refuseWriting();
    pending_ = Pending{};
    inTransaction_ = true;
  }
  void commit() override {
    if (!inTransaction_) return;
    Pending work = std::move(pending_);
    pending_ = Pending{};
    inTransaction_ = false;
    if (!work.flags.empty() || !work.rows.empty()) writeCopy(work);
  }
  void rollback() noexcept override {
    pending_ = Pending{};
    inTransaction_ = false;
  }
  std::unique_ptr<FieldSetter> fieldSetter(const std::string& table,
                                           const std::string& column) override;
  std::unique_ptr<RecordAdder> recordAdder(const std::string& table,
                                           const std::vector<std::string>& columns) override;
  void insert(const std::string& table,
              const std::vector<std::pair<std::string, FieldValue>>& values) override;

  // The changes of the open transaction.
  struct Flag {
    std::uint32_t tablePage;
    std::string column;
    std::int64_t record;
    bool value;
  };
  struct Row {
    std::uint32_t tablePage;
    std::string table;
    std::vector<std::pair<std::string, FieldValue>> values;
  };
  struct Pending {
    std::vector<Flag> flags;
    std::vector<Row> rows;
  };

  // The table's definition as the writer reads it, checked for writing: the
  // reason it is refused names the file and the table.
  const JetTable& writableTable(const std::string& table, const std::string& column, bool adding) {
    if (jet3_) throw detail::readOnly(path_);
    TableInfo* t = find(table);
    if (!t) throw noTable(path_, table);
    platform::Status writable;
    const JetTable* def = nullptr;
    try {
      if (!reader_) {
        readerPages_ = std::make_unique<JetPages>(path_, false);
        reader_ = std::make_unique<JetWriter>(*readerPages_);
      }
      def = &reader_->table(static_cast<std::uint32_t>(t->page));
      writable = adding ? reader_->addRefusal(*def) : reader_->flagRefusal(*def, column);
    } catch (const JetWriteError& e) {
      throw refusal(e.what());
    }
    if (!writable) throw refusal("its table \"" + table + "\" " + writable.reason());
    return *def;
  }

  void add(Pending& into, const std::string& table, const JetTable& def,
           std::vector<std::pair<std::string, FieldValue>> values) {
    for (const auto& [name, v] : values) {
      const JetColumn* c = def.column(name);
      if (!c) throw noField(path_, table, name);
      const auto* text = std::get_if<std::string>(&v);
      if (c->type == MDB_TEXT && text && text->size() * 2 > static_cast<std::size_t>(c->length))
        throw failed(path_, "take a record",
                     "its field \"" + table + "\".\"" + name + "\" holds at most " +
                         std::to_string(c->length / 2) + " characters");
    }
    into.rows.push_back({def.page, table, std::move(values)});
  }

  void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
  Pending& pending() { return pending_; }
  bool inTransaction() const { return inTransaction_; }
  void commitAlone(Pending work) { writeCopy(work); }

 private:
  StoreError refusal(const std::string& why) const {
    return StoreError(
        StoreError::Kind::ReadOnly,
        storeName(path_) + " cannot take this change, because " + why + "; nothing was changed.");
  }

  void refuseWriting() {
    if (const platform::Status writable = jetFileRefusal(path_); !writable)
      throw refusal(writable.reason());
    if (readerLockNotice(path_))
      throw StoreError(StoreError::Kind::Locked,
                       storeName(path_) +
                           " is open in the offline reader (its lock file lies beside it): close "
                           "the offline reader first; nothing was changed.");
  }

  // The file beside the store that a name is made of: merrow.bak for merrow.mdb.
  std::string sibling(const std::string& extension) const {
    std::size_t dot = path_.size();
    while (dot > 0 && path_[dot - 1] != '.' && !platform::isSeparator(path_[dot - 1])) --dot;
    if (dot == 0 || path_[dot - 1] != '.') return path_ + extension;
    return path_.substr(0, dot - 1) + extension;
  }

  // What the commit knows of the store before it writes the copy.
  struct Before {
    std::map<std::uint32_t, std::uint32_t> definitionRows;  // by definition page
    std::map<std::uint32_t, std::uint64_t> walked;  // records found, in tables taking records
    std::map<std::uint32_t, std::uint64_t> added;   // records added, by definition page
  };

  void writeCopy(const Pending& work);
  std::string readBackProblem(const std::string& copy, const Pending& work,
                              const std::vector<std::pair<std::int64_t, const Row*>>& added,
                              const Before& before, JetPages& original,
                              const std::set<std::uint32_t>& written,
                              const std::map<std::uint32_t, std::set<std::uint32_t>>& yesNoRows);
  std::uint64_t walk(TableInfo& t);

  std::string path_;
  bool jet3_;
  std::size_t pageSize_ = 4096;
  std::uint64_t pages_ = 0;
  std::vector<TableInfo> tables_;
  std::vector<MdbHandle*> idle_;
  Pending pending_;
  bool inTransaction_ = false;
  int busyTimeoutMs_ = 3000;
  std::unique_ptr<JetPages> readerPages_;
  std::unique_ptr<JetWriter> reader_;

  MdbHandle* openHandle();
};
MdbHandle* JetEngine::openHandle() {
  MdbHandle* mdb = mdb_open(path_.c_str(), MDB_NOFLAGS);
  if (!mdb) throw damaged(path_, "libmdb cannot read its header");
  const bool ok = mdb->f && mdb->fmt && mdb->fmt->pg_size == static_cast<ssize_t>(pageSize_) &&
                  (mdb->f->jet_version == MDB_VER_JET3) == jet3_;
  if (!ok) {
    mdb_close(mdb);
    throw damaged(path_, "libmdb reads its header differently");
  }
  // Our own conversion to UTF-8, whatever the environment asks libmdb for.
  if (mdb->iconv_in != reinterpret_cast<iconv_t>(-1)) iconv_close(mdb->iconv_in);
  mdb->iconv_in = iconv_open("UTF-8", jet3_ ? "CP1252" : "UTF-16LE");
  if (mdb->iconv_in == reinterpret_cast<iconv_t>(-1)) {
    mdb_close(mdb);
    throw failed(path_, "be read", "this system cannot convert its text to Unicode");
  }
  // The catalog is the table MSysObjects on page 2, which libmdb reads as it
  // reads any table: its usage map must be there first (see readTable).
  {
    MdbCatalogEntry objects{};
    objects.mdb = mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = 2;
    std::strcpy(objects.object_name, "MSysObjects");
    TableDef def;
    def.def = mdb_read_table(&objects);
    if (!def.def || !def.def->usage_map || def.def->map_sz < 5) {
      mdb_close(mdb);
      throw damaged(path_, "its list of tables cannot be read");
    }
  }
  // No catalog name may pass libmdb's name buffers.
  mdb_set_bind_size(mdb, MDB_MAX_OBJ_NAME);
  if (!mdb_read_catalog(mdb, MDB_TABLE) || !mdb->catalog) {
    mdb_close(mdb);
    throw damaged(path_, "its list of tables cannot be read");
  }
  mdb_set_bind_size(mdb, MDB_BIND_SIZE);
  return mdb;
}

Lease::~Lease() {
  if (mdb_) engine_->giveBack(mdb_);
}

// Standing on one record of a table, read through its own handle.
class JetRecord : public RecordStream {
 public:
  JetRecord(JetEngine& engine, TableInfo& info, const std::vector<std::string>& columns,
            bool checkTypes)
      : engine_(engine), info_(info), lease_(engine.lease()) {
    engine_.readTable(lease_.get(), info_, def_);
    numbers_ = engine_.columnNumbers(info_, columns, checkTypes);
    values_.resize(numbers_.size());
    done_.assign(numbers_.size(), false);
    chunk_.resize(engine_.pageSize());
    mdb_rewind_table(def_.def);
  }

  bool next() override { return false; }

  std::int64_t recordId() const override {
    return static_cast<std::int64_t>(page_) << 16 | static_cast<std::int64_t>(row_);
  }

  bool isNull(int c) const override {
    MdbColumn* col = column(c);
    if (col->col_type == MDB_BOOL || col->cur_value_len != 0) return false;
    // An empty value and a null look alike here: the row's null mask tells.
    MdbHandle* mdb = lease_.get();
    int start = 0;
    size_t len = 0;
    if (mdb_find_row(mdb, static_cast<int>(row_), &start, &len) != 0) return true;
    std::vector<MdbField> fields(def_.def->num_cols);
    const int n = mdb_crack_row(def_.def, start & kOffsetMask, len, fields.data());
    const int number = numbers_[static_cast<std::size_t>(c)];
    if (n <= number) return true;
    return fields[static_cast<std::size_t>(number)].is_null != 0;
  }

  std::string_view text(int c) const override {
    const auto i = static_cast<std::size_t>(c);
    if (!done_[i]) {
      values_[i].clear();
      decode(column(c), values_[i]);
      done_[i] = true;
    }
    return values_[i];
  }

  int yesNo(int c) const override {
    MdbColumn* col = column(c);
    switch (col->col_type) {
      case MDB_BOOL:
        return col->cur_value_len == 0 ? 1 : 0;
      case MDB_BYTE:
      case MDB_INT:
      case MDB_LONGINT:
        return number(col) != 0 ? 1 : 0;
      case MDB_TEXT:
      case MDB_MEMO:
        return yesNoFromText(text(c));
      default:
        throw engine_.unexpectedType(
            info_.name,
            info_.columns[static_cast<std::size_t>(numbers_[static_cast<std::size_t>(c)])].name,
            col->col_type);
    }
  }

 protected:
  // Takes the record libmdb has just read from the page in the handle.
  void standOn(unsigned long page, unsigned row) {
    page_ = page;
    row_ = row;
    done_.assign(done_.size(), false);
  }

  MdbColumn* column(int c) const {
    return static_cast<MdbColumn*>(
        g_ptr_array_index(def_.def->columns, numbers_[static_cast<std::size_t>(c)]));
  }

  // The value's bytes on the page, checked to lie on it.
  const char* valueBytes(MdbColumn* col, std::size_t need) const {
    const auto start = static_cast<std::size_t>(col->cur_value_start);
    const auto len = static_cast<std::size_t>(col->cur_value_len);
    if (col->cur_value_start < 0 || col->cur_value_len < 0 || len < need ||
        start + len > engine_.pageSize())
      throw damagedRecord();
    return reinterpret_cast<const char*>(lease_.get()->pg_buf) + start;
  }

  StoreError damagedRecord() const {
    return damaged(engine_.path(), "a record of the table \"" + info_.name + "\" cannot be read");
  }

  long number(MdbColumn* col) const {
    if (col->cur_value_len == 0) return 0;
    void* p = const_cast<char*>(valueBytes(col, 1));
    switch (col->col_type) {
      case MDB_BYTE:
        return mdb_get_byte(p, 0);
      case MDB_INT:
        valueBytes(col, 2);
        return static_cast<short>(mdb_get_int16(p, 0));
      default:
        valueBytes(col, 4);
        return mdb_get_int32(p, 0);
    }
  }

  void decode(MdbColumn* col, std::string& out) const {
    switch (col->col_type) {
      case MDB_BOOL:
        out = col->cur_value_len == 0 ? "-1" : "0";
        return;
      case MDB_BYTE:
      case MDB_INT:
      case MDB_LONGINT:
        if (col->cur_value_len != 0) out = std::to_string(number(col));
        return;
      case MDB_TEXT:
        if (col->cur_value_len != 0)
          convert(valueBytes(col, 0), static_cast<std::size_t>(col->cur_value_len), out);
        return;
      case MDB_MEMO:
        if (col->cur_value_len != 0) {
          readMemo(col, raw_);
          convert(raw_.data(), raw_.size(), out);
        }
        return;
      default:
        throw engine_.unexpectedType(info_.name, col->name, col->col_type);
    }
  }

  // A memo field whole: inline, on one other page, or on a chain of pages.
  void readMemo(MdbColumn* col, std::string& raw) const {
    raw.clear();
    const char* head = valueBytes(col, kMemoOverhead);
    char header[kMemoOverhead];
    std::memcpy(header, head, kMemoOverhead);
    const auto word = static_cast<std::uint32_t>(mdb_get_int32(header, 0));
    const std::size_t length = word & 0x00ffffff;
    const unsigned kind = word >> 24;
    if (kind != 0x80 && kind != 0x40 && kind != 0) throw damagedRecord();
    if (kind == 0x80 &&
        static_cast<std::size_t>(col->cur_value_len) - kMemoOverhead > chunk_.size())
      throw damagedRecord();
    MdbHandle* mdb = lease_.get();
    col->bind_ptr = chunk_.data();
    std::size_t n = mdb_ole_read(mdb, col, header, chunk_.size());
    while (n > 0 && n <= chunk_.size()) {
      raw.append(chunk_.data(), n);
      if (kind != 0 || raw.size() >= length) break;
      n = mdb_ole_read_next(mdb, col, header);
    }
    col->bind_ptr = nullptr;
    if (raw.size() < length) throw damagedRecord();
    if (kind != 0x80) raw.resize(length);
  }

  // Text as the file holds it (UTF-16 with JET 4's compression, or
  // Windows-1252 bytes in JET 3), through libmdb to UTF-8, to Windows-1252.
  void convert(const char* src, std::size_t len, std::string& out) const {
    if (engine_.jet3()) return appendJet3Text(out, std::string_view(src, len));
    len = safeUnicodeLength(reinterpret_cast<const unsigned char*>(src), len);
    if (len == 0) return;
    utf8_.resize(3 * len + 16);
    const int n = mdb_unicode2ascii(lease_.get(), src, len, utf8_.data(), utf8_.size());
    if (n <= 0) return;
    appendAsCp1252(
        out, std::string_view(utf8_.data(), std::min(static_cast<std::size_t>(n), utf8_.size())));
  }

  // The length libmdb can convert without reading past the text: whole UTF-16
  // units, and in a compressed text no lone byte at the end of an
  // uncompressed run.
  static std::size_t safeUnicodeLength(const unsigned char* p, std::size_t len) {
    if (len < 2 || p[0] != 0xff || p[1] != 0xfe) return len - len % 2;
    bool compressed = true;
    std::size_t i = 2;
    while (i < len) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        ++i;
      } else if (len - i >= 2) {
        i += 2;
      } else {
        return i;
      }
    }
    return len;
  }

  JetEngine& engine_;
  TableInfo& info_;
  Lease lease_;
  TableDef def_;
  std::vector<int> numbers_;
  unsigned long page_ = 0;
  unsigned row_ = 0;
  mutable std::vector<std::string> values_;
  mutable std::vector<bool> done_;
  mutable std::vector<char> chunk_;
  mutable std::vector<char> utf8_;
  mutable std::string raw_;
};

// True when the page in the handle is a data page of the table.
bool isDataPageOf(MdbHandle* mdb, unsigned long tablePage) {
  return mdb->pg_buf[0] == MDB_PAGE_DATA &&
         static_cast<unsigned long>(mdb_get_int32(mdb->pg_buf, 4)) == tablePage;
}

class JetStream final : public JetRecord {
 public:
  JetStream(JetEngine& engine, TableInfo& info, const std::vector<std::string>& columns,
            Filter filter, int readColumn, std::optional<std::int64_t> from, bool checkKinds)
      : JetRecord(engine, info, columns, checkKinds), filter_(filter), read_(readColumn) {
    if (from) positionAt(*from);
  }

  bool next() override {
    if (ended_) return false;
    MdbTableDef* t = def_.def;
    while (mdb_fetch_row(t)) {
      if (t->cur_row == 0) break;
      standOn(t->cur_phys_pg, t->cur_row - 1);
      if (filter_ == Filter::Unread && yesNo(read_) == 1) continue;
      return true;
    }
    ended_ = true;
    return false;
  }

 private:
  // Makes the next record read the one of that identity, or ends the pass.
  void positionAt(std::int64_t id) {
    const auto page = static_cast<unsigned long>(id >> 16);
    const auto row = static_cast<unsigned>(id & 0xffff);
    MdbHandle* mdb = lease_.get();
    if (id < 0 || page == 0 || page >= engine_.pages() ||
        mdb_read_pg(mdb, page) != static_cast<ssize_t>(engine_.pageSize()) ||
        !isDataPageOf(mdb, info_.page)) {
      ended_ = true;
      return;
    }
    def_.def->cur_pg_num = 1;
    def_.def->cur_phys_pg = static_cast<guint32>(page);
    def_.def->cur_row = row;
  }

  Filter filter_;
  int read_;
  bool ended_ = false;
};

class JetLookup final : public RecordLookup, private JetRecord {
 public:
  JetLookup(JetEngine& engine, TableInfo& info, const std::vector<std::string>& columns)
      : JetRecord(engine, info, columns, true) {}

  const RecordStream* find(std::int64_t id) override {
    const auto page = static_cast<unsigned long>(id >> 16);
    const auto row = static_cast<unsigned>(id & 0xffff);
    MdbHandle* mdb = lease_.get();
    if (id < 0 || page == 0 || page >= engine_.pages()) return nullptr;
    if (mdb_read_pg(mdb, page) != static_cast<ssize_t>(engine_.pageSize())) return nullptr;
    if (!isDataPageOf(mdb, info_.page)) return nullptr;
    const auto rows = static_cast<unsigned>(mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset));
    if (row >= rows || !mdb_read_row(def_.def, row)) return nullptr;
    standOn(page, row);
    return this;
  }
};

std::unique_ptr<RecordStream> JetEngine::open(const std::string& table,
                                              const std::vector<std::string>& columns,
                                              Filter filter, const std::string& readColumn,
                                              std::optional<std::int64_t> from, bool checkKinds) {
  TableInfo* t = find(table);
  if (!t) throw noTable(path_, table);
  std::vector<std::string> all = columns;
  int read = -1;
  if (filter == Filter::Unread) {
    all.push_back(readColumn);
    read = static_cast<int>(all.size()) - 1;
  }
  return std::make_unique<JetStream>(*this, *t, all, filter, read, from, checkKinds);
}

std::unique_ptr<RecordLookup> JetEngine::lookup(const std::string& table,
                                                const std::vector<std::string>& columns) {
  TableInfo* t = find(table);
  if (!t) throw noTable(path_, table);
  return std::make_unique<JetLookup>(*this, *t, columns);
}

TableCounts JetEngine::count(const std::string& table, const std::string& readColumn) {
  auto stream = open(table, {readColumn}, Filter::All, {}, std::nullopt, true);
  TableCounts counts;
  while (stream->next()) {
    ++counts.records;
    if (stream->yesNo(0) == 0) ++counts.unread;
  }
  return counts;
}

std::optional<std::int64_t> JetEngine::findFirst(const std::string& table,
                                                 const std::string& column,
                                                 std::string_view value) {
  auto stream = open(table, {column}, Filter::All, {}, std::nullopt, true);
  while (stream->next())
    if (stream->text(0) == value) return stream->recordId();
  return std::nullopt;
}

// Setting a Yes/No value: gathered into the open transaction, or written at
// once on its own.
class JetFieldSetter final : public FieldSetter {
 public:
  JetFieldSetter(JetEngine& engine, std::uint32_t tablePage, std::string column)
      : engine_(engine), page_(tablePage), column_(std::move(column)) {}
  void set(std::int64_t recordId, const FieldValue& value) override {
    bool on = false;
    if (const auto* n = std::get_if<std::int64_t>(&value))
      on = *n != 0;
    else
      on = yesNoFromText(std::get<std::string>(value)) != 0;
    const JetEngine::Flag flag{page_, column_, recordId, on};
    if (engine_.inTransaction()) {
      engine_.pending().flags.push_back(flag);
    } else {
      JetEngine::Pending alone;
      alone.flags.push_back(flag);
      engine_.commitAlone(std::move(alone));
    }
  }

 private:
  JetEngine& engine_;
  std::uint32_t page_;
  std::string column_;
};

class JetRecordAdder final : public RecordAdder {
 public:
  JetRecordAdder(JetEngine& engine, std::string table, const JetTable& def,
                 std::vector<std::string> columns)
      : engine_(engine), table_(std::move(table)), def_(def), columns_(std::move(columns)) {}
  void add(const std::vector<FieldValue>& values) override {
    std::vector<std::pair<std::string, FieldValue>> named;
    for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i)
      named.emplace_back(columns_[i], values[i]);
    if (engine_.inTransaction()) {
      engine_.add(engine_.pending(), table_, def_, std::move(named));
    } else {
      JetEngine::Pending alone;
      engine_.add(alone, table_, def_, std::move(named));
      engine_.commitAlone(std::move(alone));
    }
  }

 private:
  JetEngine& engine_;
  std::string table_;
  JetTable def_;
  std::vector<std::string> columns_;
};

std::unique_ptr<FieldSetter> JetEngine::fieldSetter(const std::string& table,
                                                    const std::string& column) {
  const JetTable& def = writableTable(table, column, false);
  return std::make_unique<JetFieldSetter>(*this, def.page, column);
}

std::unique_ptr<RecordAdder> JetEngine::recordAdder(const std::string& table,
                                                    const std::vector<std::string>& columns) {
  const JetTable& def = writableTable(table, {}, true);
  for (const auto& c : columns)
    if (!def.column(c)) throw noField(path_, table, c);
  return std::make_unique<JetRecordAdder>(*this, table, def, columns);
}

void JetEngine::insert(const std::string& table,
                       const std::vector<std::pair<std::string, FieldValue>>& values) {
  const JetTable& def = writableTable(table, {}, true);
  if (inTransaction_) return add(pending_, table, def, values);
  Pending alone;
  add(alone, table, def, values);
  writeCopy(alone);
}

namespace {

// A value as the store's reader gives it back.
std::string readBack(const FieldValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  return std::get<std::string>(v);
}

}  // namespace

std::uint64_t JetEngine::walk(TableInfo& t) {
  auto stream = open(t.name, {}, Filter::All, {}, std::nullopt, false);
  std::uint64_t n = 0;
  while (stream->next()) ++n;
  return n;
}

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The record count a table's definition keeps.
std::uint32_t definitionRows(JetPages& pages, std::uint32_t tdefPage) {
  std::vector<std::uint8_t> d;
  pages.peek(tdefPage, d);
  if (d[0] != 0x02)
    throw JetWriteError("a table's definition is not where its list of tables says");
  return le32(d, 16);
}

bool isDataPage(const std::vector<std::uint8_t>& b) {
  return b[0] == 0x01 && std::memcmp(&b[4], "LVAL", 4) != 0;
}

}  // namespace

// The copy checked by the store's own reader. Every page the writer did not
// write is the store's own page, byte for byte, so what is read back is what
// the writer wrote: every changed record and every added one, field by
// field; every table's record count in its definition, the count before and
// the records added; the tables that took records walked whole, which also
// follows their usage maps to every page they now have. Every other table
// keeps its definition and the usage map that lists its pages byte for byte,
// and every data page of it that was written is the same as before but for
// the null masks (where Yes/No values live) of the rows whose values were
// set, its header and row offsets byte for byte: it holds the records it
// held, for any reader.
std::string JetEngine::readBackProblem(
    const std::string& copy, const Pending& work,
    const std::vector<std::pair<std::int64_t, const Row*>>& added, const Before& before,
    JetPages& original, const std::set<std::uint32_t>& written,
    const std::map<std::uint32_t, std::set<std::uint32_t>>& yesNoRows) {
  JetEngine check(copy, false);
  JetPages pages(copy, false);
  std::map<std::uint32_t, TableInfo*> byPage, checkByPage;
  for (auto& t : tables_) byPage[static_cast<std::uint32_t>(t.page)] = &t;
  for (auto& t : check.tables_) checkByPage[static_cast<std::uint32_t>(t.page)] = &t;
  if (checkByPage.size() != byPage.size())
    return "the copy written holds " + std::to_string(checkByPage.size()) + " tables where " +
           std::to_string(byPage.size()) + " were wanted";
  const auto addedTo = [&](std::uint32_t page) {
    const auto it = before.added.find(page);
    return it == before.added.end() ? std::uint64_t{0} : it->second;
  };
  for (const auto& [page, t] : byPage) {
    const auto found = checkByPage.find(page);
    if (found == checkByPage.end() || found->second->name != t->name)
      return "the table \"" + t->name + "\" is missing from the copy written";
    const std::uint64_t want = before.definitionRows.at(page) + addedTo(page);
    const std::uint64_t kept = definitionRows(pages, page);
    if (kept != want)
      return "the definition of \"" + t->name + "\" in the copy written counts " +
             std::to_string(kept) + " records where " + std::to_string(want) + " were wanted";
    if (const auto w = before.walked.find(page); w != before.walked.end()) {
      const std::uint64_t n = check.walk(*found->second);
      if (n != w->second + addedTo(page))
        return "the copy written holds " + std::to_string(n) + " records in \"" + t->name +
               "\" where " + std::to_string(w->second + addedTo(page)) + " were wanted";
      continue;
    }
    // A table that took no records: its definition and the list of its
    // pages as they were.
    std::vector<std::uint8_t> was, now;
    original.peek(page, was);
    if (written.count(page)) {
      pages.peek(page, now);
      if (was != now) return "the definition of \"" + t->name + "\" changed in the copy written";
    }
    if (!jetSameUsageMap(original, pages, le32(was, 55), written))
      return "the list of the pages of \"" + t->name + "\" changed in the copy written";
  }
  {
    std::vector<std::uint8_t> was, now;  // one page at a time: none is kept
    for (const std::uint32_t p : written) {
      if (p >= original.countAtOpen()) continue;  // a page added, reached through its table
      original.peek(p, was);
      if (!isDataPage(was)) continue;
      const std::uint32_t owner = le32(was, 4);
      const auto t = byPage.find(owner);
      if (t == byPage.end() || before.walked.count(owner)) continue;
      pages.peek(p, now);
      const auto rows = yesNoRows.find(p);
      if (!jetOnlyYesNoChanged(was, now,
                               rows == yesNoRows.end() ? std::set<std::uint32_t>{} : rows->second))
        return "a page of \"" + t->second->name +
               "\" changed in the copy written where only Yes/No values were to change";
    }
  }
  // One lookup at a time, for a run of changes to one table's column: each
  // holds a handle of the pool while it lives.
  std::unique_ptr<RecordLookup> look;
  std::pair<std::uint32_t, std::string> lookingAt;
  for (const auto& f : work.flags) {
    if (!look || lookingAt.first != f.tablePage || lookingAt.second != f.column) {
      look.reset();
      look = check.lookup(checkByPage[f.tablePage]->name, {f.column});
      lookingAt = {f.tablePage, f.column};
    }
    const RecordStream* r = look->find(f.record);
    if (!r || (r->yesNo(0) != 0) != f.value)
      return "a changed record of \"" + checkByPage[f.tablePage]->name +
             "\" does not read back as written";
  }
  look.reset();
  std::pair<std::string, std::vector<std::string>> rowsOf;
  for (const auto& [id, row] : added) {
    std::vector<std::string> columns;
    for (const auto& v : row->values) columns.push_back(v.first);
    if (!look || rowsOf.first != row->table || rowsOf.second != columns) {
      look.reset();
      look = check.lookup(row->table, columns);
      rowsOf = {row->table, columns};
    }
    const RecordStream* r = look->find(id);
    if (!r) return "an added record of \"" + row->table + "\" is missing from the copy written";
    TableInfo* info = check.find(row->table);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string want = readBack(row->values[i].second);
      int type = 0;
      for (const auto& c : check.columnsOf(*info))
        if (c.name == columns[i]) type = c.type;
      const bool same = type == MDB_BOOL ? r->yesNo(static_cast<int>(i)) == yesNoFromText(want)
                                         : r->text(static_cast<int>(i)) == want;
      if (!same)
        return "the field \"" + columns[i] + "\" of an added record of \"" + row->table +
               "\" does not read back as written";
    }
  }
  return {};
}

void JetEngine::writeCopy(const Pending& work) {
  refuseWriting();
  // One writer at a time, whichever program directory it runs for: the
  // second waits for the first, then copies the store the first left.
  platform::FileLock lock;
  const std::string lockPath = sibling(".lck");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
  for (;;) {
    const auto attempt = lock.tryLock(lockPath);
    if (!attempt) throw failed(path_, "be written", attempt.reason());
    if (*attempt == platform::FileLock::Attempt::Taken) break;
    if (std::chrono::steady_clock::now() >= until)
      throw StoreError(StoreError::Kind::Locked, storeName(path_) +
                                                     " is being written by another MerPsion (" +
                                                     lockPath + " is held); nothing was changed.");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The store may have been replaced meanwhile: read the one there now.
  for (MdbHandle* mdb : idle_) mdb_close(mdb);
  idle_.clear();
  reader_.reset();
  readerPages_.reset();
  const platform::Result<std::uint64_t> size = platform::fileSize(path_);
  if (!size) throw failed(path_, "be written", size.reason() + "; the store was left as it was");
  pages_ = *size / pageSize_;
  const std::string copy = sibling(".new");
  const std::string backup = sibling(".bak");
  const auto fail = [&](const std::string& reason) {
    // A copy that stays is replaced whole by the next write; the reason to
    // tell is why this one failed.
    (void)platform::removeFile(copy);
    return failed(path_, "be written", reason + "; the store was left as it was");
  };
  std::vector<std::pair<std::int64_t, const Row*>> added;
  std::string problem;
  try {
    // The record counts before, to be found again in the copy: every table's
    // definition keeps one; the tables that take records are walked too.
    JetPages original(path_, false);
    Before before;
    for (auto& t : tables_)
      before.definitionRows[static_cast<std::uint32_t>(t.page)] =
          definitionRows(original, static_cast<std::uint32_t>(t.page));
    for (const auto& r : work.rows) ++before.added[r.tablePage];
    for (auto& t : tables_)
      if (before.added.count(static_cast<std::uint32_t>(t.page)))
        before.walked[static_cast<std::uint32_t>(t.page)] = walk(t);

    // A copy an earlier write left is written over.
    (void)platform::removeFile(copy);
    if (const platform::Status copied = platform::copyFileBytes(path_, copy); !copied)
      throw fail(copied.reason());

    std::set<std::uint32_t> written;
    std::map<std::uint32_t, std::set<std::uint32_t>> yesNoRows;
    JetPages pages(copy, true);
    {
      JetWriter writer(pages);
      for (const auto& f : work.flags)
        if (!writer.setYesNo(f.tablePage, f.column, f.record, f.value))
          throw JetWriteError("a record whose \"" + f.column +
                              "\" was to change is not a live record of its table");
      for (const auto& r : work.rows)
        added.emplace_back(writer.addRow(r.tablePage, r.values).first, &r);
      writer.finish();
      written = pages.written();
      yesNoRows = writer.yesNoRows();
    }

    // The copy read back by the store's own reader.
    try {
      problem = readBackProblem(copy, work, added, before, original, written, yesNoRows);
    } catch (const StoreError& e) {
      problem = std::string("the copy written cannot be read back: ") + e.what();
    }
    // On the disk before it takes the store's name (the copy's bytes went
    // to the disk from the moment they were copied: little is left to wait for).
    if (problem.empty()) pages.flush();
  } catch (const JetWriteError& e) {
    throw fail(e.what());
  }
  if (!problem.empty()) throw fail(problem);

  // The handles let go of the file first (Windows replaces no file that is
  // open); the next read opens the new one.
  for (MdbHandle* mdb : idle_) mdb_close(mdb);
  idle_.clear();
  reader_.reset();
  readerPages_.reset();
  if (const platform::Status swapped = platform::swapInKeepingBackup(copy, path_, backup); !swapped)
    throw fail(swapped.reason());
  pages_ = platform::fileSize(path_).value_or(0) / pageSize_;
  for (auto& t : tables_) t.checked = false;
}

}  // namespace

std::unique_ptr<Engine> openJetEngine(const std::string& path, bool jet3, int busyTimeoutMs) {
  auto engine = std::make_unique<JetEngine>(path, jet3);
  engine->setBusyTimeout(busyTimeoutMs);
  return engine;
}

}  // namespace merpsion::store::detail
