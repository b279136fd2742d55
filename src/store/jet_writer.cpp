// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/jet_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "store/cp1252.h"
#include "store/errors.h"

namespace merpsion::store::detail {

namespace {

constexpr std::size_t P = kJetPageSize;
constexpr std::uint16_t kDeleted = 0x8000;
constexpr std::uint16_t kLookup = 0x4000;
constexpr std::uint16_t kOffsetMask = 0x1fff;
constexpr std::size_t kDataHeader = 14;  // type, 1, free space, table, 4 unknown, row count
constexpr std::size_t kMaxRowSize = 4060;
constexpr std::size_t kMaxRowsOnPage = 255;
constexpr std::size_t kInlineMemo = 64;
constexpr std::size_t kLongValueRow = 4076;  // the most one long-value row holds
constexpr std::size_t kIndexMask = 27;
constexpr std::size_t kIndexEntries = 480;
// Deeper than any primary key of 2^32 records: a longer way down is a loop.
constexpr std::size_t kMaxIndexDepth = 16;
constexpr int kBool = 1, kByte = 2, kInt = 3, kLong = 4, kText = 10, kMemo = 12;

std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void append32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// A row pointer as data and long-value pointers hold it: the row, then the page.
std::uint32_t rowPointer(std::uint32_t page, std::uint32_t row) {
  return row | page << 8;
}

JetWriteError unknownLayout(const std::string&, const std::string& what) {
  return JetWriteError("its " + what + " is laid out in a way that MerPsion does not write");
}

// The header of the first page is masked with the RC4 stream of a fixed key.
void unmaskHeader(std::uint8_t* head, std::size_t n) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  const std::uint8_t key[4] = {0xc7, 0xda, 0x39, 0x6b};
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 4]) & 0xff;
    std::swap(s[i], s[j]);
  }
  for (std::size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    std::swap(s[i], s[j]);
    head[k] ^= s[(s[i] + s[j]) & 0xff];
  }
}

// Where a row lies on a data page: [start, end) and its offset's flags.
struct RowPlace {
  std::size_t start = 0, end = 0;
  std::uint16_t flags = 0;
};

std::optional<RowPlace> rowPlace(const std::vector<std::uint8_t>& page, std::uint32_t row) {
  const std::uint16_t rows = u16(&page[12]);
  if (row >= rows || kDataHeader + 2 * rows > P) return std::nullopt;
  const std::uint16_t raw = u16(&page[kDataHeader + 2 * row]);
  const std::size_t end = row == 0 ? P : (u16(&page[kDataHeader + 2 * (row - 1)]) & kOffsetMask);
  const std::size_t start = raw & kOffsetMask;
  if (start < kDataHeader + 2 * rows || start > end || end > P) return std::nullopt;
  return RowPlace{start, end, static_cast<std::uint16_t>(raw & (kDeleted | kLookup))};
}

// An index key of a Long Integer: ascending flag, then big-endian with the
// sign bit flipped, so that the bytes sort as the numbers do.
std::string longKey(std::uint32_t v) {
  const std::uint32_t k = v ^ 0x80000000u;
  std::string s(1, '\x7f');
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((k >> (8 * i)) & 0xff));
  return s;
}

std::string entryPointer(std::int64_t record) {
  const auto page = static_cast<std::uint32_t>(record >> 16);
  const auto row = static_cast<std::uint32_t>(record & 0xffff);
  std::string s;
  s.push_back(static_cast<char>((page >> 16) & 0xff));
  s.push_back(static_cast<char>((page >> 8) & 0xff));
  s.push_back(static_cast<char>(page & 0xff));
  s.push_back(static_cast<char>(row));
  return s;
}

}  // namespace

const JetColumn* JetTable::column(const std::string& name) const {
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// ---------------------------------------------------------------- JetPages

JetPages::JetPages(const std::string& path, bool write) : path_(path) {
  const platform::Result<std::FILE*> opened = platform::openFile(path, write ? "r+b" : "rb");
  if (!opened) throw JetWriteError(path + " cannot be opened: " + opened.reason());
  file_ = *opened;
  const platform::Result<std::uint64_t> sized = platform::fileSize(path);
  if (!sized) {
    std::fclose(file_);
    throw JetWriteError(path + " cannot be read: " + sized.reason());
  }
  const std::uint64_t size = *sized;
  if (size % P != 0 || size < 3 * P) {
    std::fclose(file_);
    throw JetWriteError(path + " ends inside a page, so it was cut short");
  }
  count_ = static_cast<std::uint32_t>(size / P);
  countAtOpen_ = count_;
}

JetPages::~JetPages() {
  if (file_) std::fclose(file_);
}

void JetPages::readPage(std::uint32_t page, std::uint8_t* into) {
  platform::Status read = platform::seekFile(file_, std::uint64_t{page} * P);
  if (read) read = platform::readStream(file_, into, P);
  if (!read) throw JetWriteError(path_ + " cannot be read: " + read.reason());
}

const std::vector<std::uint8_t>& JetPages::read(std::uint32_t page) {
  auto it = held_.find(page);
  if (it != held_.end()) return it->second;
  if (page >= count_) throw JetWriteError("a page it names lies past its end");
  std::vector<std::uint8_t> bytes(P);
  readPage(page, bytes.data());
  return held_.emplace(page, std::move(bytes)).first->second;
}

void JetPages::peek(std::uint32_t page, std::vector<std::uint8_t>& into) {
  if (const auto it = held_.find(page); it != held_.end()) {
    into = it->second;
    return;
  }
  if (page >= count_) throw JetWriteError("a page it names lies past its end");
  into.resize(P);
  readPage(page, into.data());
}

std::vector<std::uint8_t>& JetPages::change(std::uint32_t page) {
  read(page);
  dirty_[page] = true;
  return held_[page];
}

std::pair<std::uint32_t, std::vector<std::uint8_t>*> JetPages::append() {
  const std::uint32_t page = count_++;
  auto& bytes = held_[page];
  bytes.assign(P, 0);
  dirty_[page] = true;
  return {page, &bytes};
}

void JetPages::writeBack() {
  for (const auto& [page, _] : dirty_) {
    const auto& bytes = held_[page];
    platform::Status wrote = platform::seekFile(file_, std::uint64_t{page} * P);
    if (wrote) wrote = platform::writeStream(file_, bytes.data(), P);
    if (!wrote) throw JetWriteError(path_ + " cannot be written: " + wrote.reason());
    written_.insert(page);
  }
  // Another reader of the file (the check of the copy) sees them now.
  if (const platform::Status flushed = platform::flushStream(file_); !flushed)
    throw JetWriteError(path_ + " cannot be written: " + flushed.reason());
  dirty_.clear();
  held_.clear();
}

void JetPages::writeOut() {
  writeBack();
}

void JetPages::trim() {
  if (held_.size() > 2048) writeBack();
}

void JetPages::flush() {
  writeBack();
  if (const platform::Status flushed = platform::flushToDisk(file_); !flushed)
    throw JetWriteError(path_ + " cannot be written: " + flushed.reason());
}

// ---------------------------------------------------------------- refusals

platform::Status jetFileRefusal(const std::string& path) {
  // Only what the first page says refuses the file: one that cannot be
  // opened is left to the write that opens it, which names the reason.
  const platform::Result<std::FILE*> opened = platform::openFile(path, "rb");
  if (!opened) return {};
  std::FILE* f = *opened;
  std::uint8_t head[0x98] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  (void)platform::closeStream(f);  // read only
  if (n < sizeof head) return platform::failure("it is too short to hold a database");
  if (head[0x14] == 0)
    return platform::failure(
        "it is an Access 97 (JET 3) file, which MerPsion reads but does not write");
  if (head[0x14] != 1) return platform::failure("it is of a newer Access format than Access 2003");
  unmaskHeader(head + 0x18, 128);
  if (u32(head + 0x3e) != 0) return platform::failure("it is encoded");
  double created = 0;
  std::memcpy(&created, head + 0x72, sizeof created);
  std::uint8_t mask[4] = {};
  if (created > -2147483648.0 && created < 2147483648.0)
    put32(mask, static_cast<std::uint32_t>(static_cast<std::int32_t>(created)));
  for (int i = 0; i < 40; ++i)
    if ((head[0x42 + i] ^ mask[i % 4]) != 0) return platform::failure("it has a database password");
  return {};
}

bool jetOnlyYesNoChanged(const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now,
                         const std::set<std::uint32_t>& rows) {
  if (was.size() != P || now.size() != P) return false;
  const std::size_t head = kDataHeader + 2 * std::size_t{u16(&was[12])};
  if (head > P || std::memcmp(was.data(), now.data(), head) != 0) return false;
  // Each row's null mask, [start, end): rows lie from the page's end down.
  std::vector<std::pair<std::size_t, std::size_t>> masks;
  for (const std::uint32_t r : rows) {
    const auto place = rowPlace(was, r);
    // A row that says where a moved record lies now holds no values.
    if (!place || place->flags == kLookup || place->end - place->start < 2) continue;
    const std::size_t mask = (u16(&was[place->start]) + 7u) / 8;
    if (mask + 2 <= place->end - place->start) masks.emplace_back(place->end - mask, place->end);
  }
  for (std::size_t i = head; i < P; ++i) {
    if (was[i] == now[i]) continue;
    bool inMask = false;
    for (const auto& [from, to] : masks)
      if (i >= from && i < to) inMask = true;
    if (!inMask) return false;
  }
  return true;
}

bool jetSameUsageMap(JetPages& was, JetPages& now, std::uint32_t pointer,
                     const std::set<std::uint32_t>& written) {
  const std::uint32_t page = pointer >> 8, row = pointer & 0xff;
  if (page >= was.countAtOpen()) return false;
  std::vector<std::uint8_t> a, b;
  was.peek(page, a);
  const auto place = rowPlace(a, row);
  if (!place || place->end - place->start < 5) return false;
  if (written.count(page)) {
    now.peek(page, b);
    const auto same = rowPlace(b, row);
    if (!same || same->start != place->start || same->end != place->end ||
        same->flags != place->flags ||
        std::memcmp(&a[place->start], &b[place->start], place->end - place->start) != 0)
      return false;
  }
  if (a[place->start] != 1) return true;  // the map holds its pages' bits itself
  std::vector<std::uint8_t> c;
  for (std::size_t at = place->start + 1; at + 4 <= place->end; at += 4) {
    const std::uint32_t mapPage = u32(&a[at]);
    if (mapPage == 0 || !written.count(mapPage)) continue;
    if (mapPage >= was.countAtOpen()) return false;
    was.peek(mapPage, b);
    now.peek(mapPage, c);
    if (b != c) return false;
  }
  return true;
}

// ---------------------------------------------------------------- the table definition

const JetTable& JetWriter::table(std::uint32_t tdefPage) {
  auto it = tables_.find(tdefPage);
  if (it == tables_.end()) it = tables_.emplace(tdefPage, parse(tdefPage)).first;
  return it->second;
}

JetTable JetWriter::parse(std::uint32_t tdefPage) {
  const std::string& path = pages_.path();
  // The definition may go on over further pages, each with an 8-byte header.
  std::vector<std::uint8_t> d = pages_.read(tdefPage);
  if (d[0] != 0x02) throw unknownLayout(path, "table definition");
  std::uint32_t next = u32(&d[4]);
  for (int guard = 0; next != 0; ++guard) {
    if (guard > 64) throw unknownLayout(path, "table definition");
    const auto& more = pages_.read(next);
    if (more[0] != 0x02) throw unknownLayout(path, "table definition");
    d.insert(d.end(), more.begin() + 8, more.end());
    next = u32(&more[4]);
  }
  const auto need = [&](std::size_t end) {
    if (end > d.size()) throw unknownLayout(path, "table definition");
  };
  JetTable t;
  t.page = tdefPage;
  t.rows = u32(&d[16]);
  t.autoNumber = u32(&d[20]);
  t.maxColumns = u16(&d[41]);
  t.varColumns = u16(&d[43]);
  const int columns = u16(&d[45]);
  const std::uint32_t logical = u32(&d[47]);
  const std::uint32_t real = u32(&d[51]);
  t.ownedMap = u32(&d[55]);
  t.freeMap = u32(&d[59]);
  if (columns > 255 || real > 64 || logical > 64) throw unknownLayout(path, "table definition");
  std::size_t pos = 63;
  std::vector<std::size_t> counts;
  for (std::uint32_t i = 0; i < real; ++i, pos += 12) counts.push_back(pos + 4);
  need(pos + 25 * static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i, pos += 25) {
    JetColumn c;
    c.type = d[pos];
    c.number = u16(&d[pos + 5]);
    c.varIndex = u16(&d[pos + 7]);
    c.flags = d[pos + 15];
    c.fixedOffset = u16(&d[pos + 21]);
    c.length = u16(&d[pos + 23]);
    t.columns.push_back(c);
  }
  for (auto& c : t.columns) {
    need(pos + 2);
    const std::size_t len = u16(&d[pos]);
    need(pos + 2 + len);
    std::string utf8;
    for (std::size_t k = 0; k + 1 < len; k += 2) {
      const unsigned u = static_cast<unsigned>(d[pos + 2 + k] | d[pos + 3 + k] << 8);
      if (u < 0x80) {
        utf8.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        utf8.push_back(static_cast<char>(0xc0 | u >> 6));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3f)));
      } else {
        utf8.push_back(static_cast<char>(0xe0 | u >> 12));
        utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3f)));
      }
    }
    c.name = utf8ToCp1252(utf8);
    pos += 2 + len;
  }
  need(pos + 52 * static_cast<std::size_t>(real));
  for (std::uint32_t i = 0; i < real; ++i, pos += 52) {
    JetIndex x;
    for (std::size_t k = 0; k < 10; ++k) {
      const std::uint16_t col = u16(&d[pos + 4 + 3 * k]);
      if (col == 0xffff) continue;
      x.columns.push_back(col);
      x.order.push_back(d[pos + 6 + 3 * k]);
    }
    x.usedMap = u32(&d[pos + 34]);
    x.firstPage = u32(&d[pos + 38]);
    x.countOffset = counts[i];
    t.indexes.push_back(x);
  }
  pos += 28 * static_cast<std::size_t>(logical);
  for (std::uint32_t i = 0; i < logical; ++i) {
    need(pos + 2);
    pos += 2u + u16(&d[pos]);
  }
  while (true) {
    need(pos + 2);
    const std::uint16_t col = u16(&d[pos]);
    if (col == 0xffff) break;
    need(pos + 10);
    t.longValueMaps[col] = {u32(&d[pos + 2]), u32(&d[pos + 6])};
    pos += 10;
  }
  return t;
}

platform::Status JetWriter::flagRefusal(const JetTable& t, const std::string& column) const {
  const JetColumn* c = t.column(column);
  if (!c) return platform::failure("has no field \"" + column + "\"");
  if (c->type != kBool)
    return platform::failure("has \"" + column + "\" as a field that is not Yes/No");
  for (const auto& x : t.indexes)
    for (int n : x.columns)
      if (n == c->number) return platform::failure("keeps \"" + column + "\" inside an index");
  return {};
}

platform::Status JetWriter::addRefusal(const JetTable& t) const {
  for (const auto& c : t.columns) {
    switch (c.type) {
      case kBool:
      case kByte:
      case kInt:
      case kLong:
      case kText:
      case kMemo:
        break;
      default:
        return platform::failure("has the field \"" + c.name +
                                 "\" of a kind that MerPsion does not write");
    }
    if (c.number >= t.maxColumns || (!c.fixed() && c.varIndex >= t.varColumns))
      return platform::failure("has a definition laid out in a way that MerPsion does not write");
    if (c.fixed() && c.type != kBool && c.fixedOffset + c.length > static_cast<int>(kMaxRowSize))
      return platform::failure("has a definition laid out in a way that MerPsion does not write");
  }
  for (const auto& x : t.indexes) {
    const JetColumn* c = nullptr;
    for (const auto& k : t.columns)
      if (x.columns.size() == 1 && k.number == x.columns[0]) c = &k;
    if (!c || c->type != kLong || !c->autoNumber() || x.order[0] != 1) {
      std::string names;
      for (int n : x.columns)
        for (const auto& k : t.columns)
          if (k.number == n) names += (names.empty() ? "\"" : ", \"") + k.name + "\"";
      return platform::failure("has an index on " + names +
                               ", and MerPsion keeps only the index of the AutoNumber primary key");
    }
  }
  return {};
}

// ---------------------------------------------------------------- Yes/No in place

bool JetWriter::setYesNo(std::uint32_t tdefPage, const std::string& column, std::int64_t record,
                         bool value) {
  pages_.trim();
  const JetTable& t = table(tdefPage);
  const JetColumn* c = t.column(column);
  if (!c || record < 0) return false;
  auto page = static_cast<std::uint32_t>(record >> 16);
  auto row = static_cast<std::uint32_t>(record & 0xffff);
  for (int hop = 0;; ++hop) {
    if (page == 0 || page >= pages_.count() || hop > 1) return false;
    const auto& bytes = pages_.read(page);
    if (bytes[0] != 0x01 || u32(&bytes[4]) != tdefPage) return false;
    const auto place = rowPlace(bytes, row);
    if (!place) return false;
    if (place->flags == kLookup) {
      // The record was moved: this row holds where it lies now.
      if (place->end - place->start < 4) return false;
      row = bytes[place->start];
      page = u32(&bytes[place->start]) >> 8;
      continue;
    }
    // A live row, or the row a moved record lies in now (that one carries
    // the deleted flag, so that a scan passes over it, and is reached only
    // through the pointer followed above or by its identity from a scan).
    if (place->flags == (kDeleted | kLookup)) return false;
    if (place->flags == kDeleted && hop == 0 && !movedTarget(tdefPage, page, row)) return false;
    const std::size_t size = place->end - place->start;
    if (size < 2) return false;
    const std::size_t cols = u16(&bytes[place->start]);
    const std::size_t maskSize = (cols + 7) / 8;
    if (static_cast<std::size_t>(c->number) >= cols || maskSize + 2 > size) return false;
    auto& w = pages_.change(page);
    yesNoRows_[page].insert(row);
    std::uint8_t& b = w[place->end - maskSize + static_cast<std::size_t>(c->number) / 8];
    const auto bit = static_cast<std::uint8_t>(1u << (c->number % 8));
    b = value ? static_cast<std::uint8_t>(b | bit) : static_cast<std::uint8_t>(b & ~bit);
    return true;
  }
}

bool JetWriter::movedTarget(std::uint32_t tdefPage, std::uint32_t page, std::uint32_t row) {
  auto it = moved_.find(tdefPage);
  if (it == moved_.end()) {
    std::set<std::uint32_t> targets;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t p : mapPages(table(tdefPage).ownedMap)) {
      if (p >= pages_.count()) continue;
      pages_.peek(p, bytes);  // every page of a large table: none is kept
      if (bytes[0] != 0x01 || u32(&bytes[4]) != tdefPage) continue;
      const std::uint16_t rows = u16(&bytes[12]);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const auto place = rowPlace(bytes, r);
        if (!place || place->flags != kLookup || place->end - place->start < 4) continue;
        targets.insert(u32(&bytes[place->start]));
      }
    }
    it = moved_.emplace(tdefPage, std::move(targets)).first;
  }
  return it->second.count(rowPointer(page, row)) != 0;
}

// ---------------------------------------------------------------- usage maps

std::vector<std::uint32_t> JetWriter::mapPages(std::uint32_t pointer) {
  std::vector<std::uint32_t> out;
  const std::uint32_t page = pointer >> 8, row = pointer & 0xff;
  const auto& bytes = pages_.read(page);
  const auto place = rowPlace(bytes, row);
  if (!place || place->end - place->start < 5) throw unknownLayout(pages_.path(), "usage map");
  const std::uint8_t* m = &bytes[place->start];
  const std::size_t len = place->end - place->start;
  if (m[0] == 0) {
    const std::uint32_t start = u32(m + 1);
    for (std::size_t i = 0; i < (len - 5) * 8; ++i)
      if (m[5 + i / 8] >> (i % 8) & 1) out.push_back(start + static_cast<std::uint32_t>(i));
  } else if (m[0] == 1) {
    const std::uint32_t per = (P - 4) * 8;
    for (std::size_t k = 0; 1 + 4 * k + 4 <= len; ++k) {
      const std::uint32_t mp = u32(m + 1 + 4 * k);
      if (mp == 0) continue;
      const auto& map = pages_.read(mp);
      if (map[0] != 0x05) throw unknownLayout(pages_.path(), "usage map");
      for (std::uint32_t i = 0; i < per; ++i)
        if (map[4 + i / 8] >> (i % 8) & 1) out.push_back(static_cast<std::uint32_t>(k) * per + i);
    }
  } else {
    throw unknownLayout(pages_.path(), "usage map");
  }
  return out;
}

void JetWriter::markInMap(std::uint32_t pointer, std::uint32_t target, bool on) {
  const std::uint32_t page = pointer >> 8, row = pointer & 0xff;
  const auto place = rowPlace(pages_.read(page), row);
  if (!place || place->end - place->start < 5) throw unknownLayout(pages_.path(), "usage map");
  const std::size_t len = place->end - place->start;
  auto& bytes = pages_.change(page);
  std::uint8_t* m = &bytes[place->start];
  const auto setBit = [on](std::uint8_t* b, std::uint32_t i) {
    const auto bit = static_cast<std::uint8_t>(1u << (i % 8));
    b[i / 8] =
        on ? static_cast<std::uint8_t>(b[i / 8] | bit) : static_cast<std::uint8_t>(b[i / 8] & ~bit);
  };
  if (m[0] == 0) {
    const std::uint32_t start = u32(m + 1);
    const std::uint32_t bits = static_cast<std::uint32_t>(len - 5) * 8;
    if (target >= start && target - start < bits) return setBit(m + 5, target - start);
    if (!on) {
      // The database's map names free pages, and a page past its window
      // counts as free: a new page there moves the window up to hold it, the
      // pages that come into the window free as they were counted, the new
      // one in use.
      if (pointer != rowPointer(1, 0) || target < start) return;
      std::vector<std::uint8_t> moved(len - 5, 0);
      std::uint32_t from = target - bits / 2;
      from -= from % 8;
      for (std::uint32_t i = 0; i < bits; ++i) {
        const std::uint32_t p = from + i;
        const bool free =
            p >= start + bits ? true : (m[5 + (p - start) / 8] >> ((p - start) % 8) & 1);
        if (free) moved[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      }
      put32(m + 1, from);
      std::memcpy(m + 5, moved.data(), moved.size());
      return setBit(m + 5, target - from);
    }
    // Outside the map's window: move the window when everything it holds
    // still fits, starting at the lowest page it names.
    std::vector<std::uint32_t> held;
    for (std::uint32_t i = 0; i < bits; ++i)
      if (m[5 + i / 8] >> (i % 8) & 1) held.push_back(start + i);
    const std::uint32_t low = held.empty() ? target : std::min(held.front(), target);
    const std::uint32_t high = held.empty() ? target : std::max(held.back(), target);
    held.push_back(target);
    if (high - low < bits) {
      put32(m + 1, low);
      std::memset(m + 5, 0, len - 5);
      for (std::uint32_t p : held) setBit(m + 5, p - low);
      return;
    }
    // Too far apart for one window: the map becomes a list of map pages, in
    // the same row, as Access does with a table that grows.
    m[0] = 1;
    std::memset(m + 1, 0, len - 1);
    for (std::uint32_t p : held) markInMap(pointer, p, true);
    return;
  }
  if (m[0] != 1) throw unknownLayout(pages_.path(), "usage map");
  const std::uint32_t per = (P - 4) * 8;
  const std::size_t k = target / per;
  if (1 + 4 * k + 4 > len) throw unknownLayout(pages_.path(), "usage map");
  std::uint32_t mp = u32(m + 1 + 4 * k);
  if (mp == 0) {
    if (!on) return;
    // The first page of this stretch: a new map page for it.
    auto [fresh, map] = pages_.append();
    (*map)[0] = 0x05;
    (*map)[1] = 0x01;
    put32(&pages_.change(page)[place->start + 1 + 4 * k], fresh);
    markInMap(rowPointer(1, 0), fresh, false);
    mp = fresh;
  }
  auto& map = pages_.change(mp);
  if (map[0] != 0x05) throw unknownLayout(pages_.path(), "usage map");
  setBit(&map[4], target % per);
}

// ---------------------------------------------------------------- rows

std::uint32_t JetWriter::putRow(std::uint32_t page, const std::string& row, std::uint16_t flags) {
  auto& bytes = pages_.change(page);
  const std::size_t rows = u16(&bytes[12]);
  const std::size_t top = rows == 0 ? P : (u16(&bytes[kDataHeader + 2 * (rows - 1)]) & kOffsetMask);
  const std::size_t start = top - row.size();
  std::memcpy(&bytes[start], row.data(), row.size());
  put16(&bytes[kDataHeader + 2 * rows], static_cast<std::uint32_t>(start) | flags);
  put16(&bytes[12], static_cast<std::uint32_t>(rows + 1));
  put16(&bytes[2], static_cast<std::uint32_t>(start - (kDataHeader + 2 * (rows + 1))));
  return static_cast<std::uint32_t>(rows);
}

namespace {
std::size_t freeOn(const std::vector<std::uint8_t>& bytes) {
  const std::size_t rows = u16(&bytes[12]);
  if (rows >= kMaxRowsOnPage) return 0;
  const std::size_t top = rows == 0 ? P : (u16(&bytes[kDataHeader + 2 * (rows - 1)]) & kOffsetMask);
  const std::size_t used = kDataHeader + 2 * (rows + 1);
  return top > used ? top - used : 0;
}
}  // namespace

std::uint32_t JetWriter::newDataPage(JetTable& t, const char* owner, std::uint32_t ownedMap,
                                     std::uint32_t freeMap) {
  auto [page, bytes] = pages_.append();
  (*bytes)[0] = 0x01;
  (*bytes)[1] = 0x01;
  put16(&(*bytes)[2], P - kDataHeader);
  if (owner)
    std::memcpy(&(*bytes)[4], owner, 4);
  else
    put32(&(*bytes)[4], t.page);
  // The database's map names free pages: this one is in use now.
  markInMap(rowPointer(1, 0), page, false);
  markInMap(ownedMap, page, true);
  markInMap(freeMap, page, true);
  return page;
}

std::uint32_t JetWriter::lastDataPage(const JetTable& t) {
  auto it = lastPage_.find(t.page);
  if (it != lastPage_.end()) return it->second;
  std::uint32_t last = 0;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t p : mapPages(t.ownedMap)) {
    if (p >= pages_.count() || p < last) continue;
    pages_.peek(p, bytes);
    if (bytes[0] == 0x01 && u32(&bytes[4]) == t.page) last = p;
  }
  lastPage_[t.page] = last;
  return last;
}

std::uint32_t JetWriter::rowPageFor(JetTable& t, std::size_t size) {
  std::uint32_t page = lastDataPage(t);
  if (page == 0 || freeOn(pages_.read(page)) < size) {
    if (page != 0) markInMap(t.freeMap, page, false);
    page = newDataPage(t, nullptr, t.ownedMap, t.freeMap);
    lastPage_[t.page] = page;
  }
  return page;
}

std::uint32_t JetWriter::longValueRow(JetTable& t, const JetColumn& c, const std::string& bytes) {
  const auto maps = t.longValueMaps.find(c.number);
  const std::uint32_t owned = maps == t.longValueMaps.end() ? t.ownedMap : maps->second.first;
  const std::uint32_t free = maps == t.longValueMaps.end() ? t.freeMap : maps->second.second;
  const auto key = std::make_pair(t.page, c.number);
  std::uint32_t page = lvalPage_.count(key) ? lvalPage_[key] : 0;
  if (page == 0 || freeOn(pages_.read(page)) < bytes.size()) {
    if (page != 0) markInMap(free, page, false);
    page = newDataPage(t, "LVAL", owned, free);
    lvalPage_[key] = page;
  }
  return rowPointer(page, putRow(page, bytes));
}

std::string JetWriter::packMemo(JetTable& t, const JetColumn& c, const std::string& data,
                                std::size_t roomInRow) {
  std::string field;
  const auto length = static_cast<std::uint32_t>(data.size());
  if (data.size() <= kInlineMemo && data.size() + 12 <= roomInRow) {
    append32(field, length | 0x80000000u);
    append32(field, 0);
    append32(field, 0);
    field += data;
    return field;
  }
  if (data.size() <= kLongValueRow) {
    append32(field, length | 0x40000000u);
    append32(field, longValueRow(t, c, data));
    append32(field, 0);
    return field;
  }
  // A chain: each piece begins with the pointer to the next, the last with 0.
  // Written from the end, so that each piece knows its successor.
  const std::size_t piece = kLongValueRow - 4;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < data.size(); at += piece) starts.push_back(at);
  std::uint32_t next = 0;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    std::string row;
    append32(row, next);
    row += data.substr(*it, piece);
    next = longValueRow(t, c, row);
  }
  append32(field, length);
  append32(field, next);
  append32(field, 0);
  return field;
}

std::pair<std::int64_t, std::uint32_t> JetWriter::addRow(
    std::uint32_t tdefPage, const std::vector<std::pair<std::string, FieldValue>>& values) {
  pages_.trim();
  table(tdefPage);
  JetTable& t = tables_[tdefPage];
  const auto valueOf = [&](const JetColumn& c) -> const FieldValue* {
    for (const auto& [name, v] : values)
      if (name == c.name) return &v;
    return nullptr;
  };
  const auto asNumber = [&](const JetColumn& c, const FieldValue& v) -> std::int64_t {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    const std::string& s = std::get<std::string>(v);
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end != 0) throw JetWriteError("the field \"" + c.name + "\" takes a number");
    return n;
  };
  const auto asText = [](const FieldValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return std::get<std::string>(v);
  };

  const std::size_t maskSize = (static_cast<std::size_t>(t.maxColumns) + 7) / 8;
  std::vector<std::uint8_t> mask(maskSize, 0);
  const auto present = [&](const JetColumn& c) {
    mask[static_cast<std::size_t>(c.number) / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
  };
  std::size_t fixedEnd = 0;
  for (const auto& c : t.columns)
    if (c.fixed() && c.type != kBool)
      fixedEnd = std::max(fixedEnd, static_cast<std::size_t>(c.fixedOffset + c.length));
  std::string row;
  append16(row, static_cast<std::uint32_t>(t.maxColumns));
  row.resize(2 + fixedEnd, '\0');

  std::uint32_t id = 0;
  for (const auto& c : t.columns) {
    if (!c.fixed()) continue;
    const FieldValue* v = valueOf(c);
    std::int64_t n = 0;
    if (c.autoNumber()) {
      if (t.autoNumber == 0xffffffffu) throw JetWriteError("its AutoNumber is used up");
      id = t.autoNumber + 1;
      n = id;
    } else if (v) {
      n = asNumber(c, *v);
    } else {
      continue;
    }
    present(c);
    if (c.type == kBool) {
      if (n == 0)
        mask[static_cast<std::size_t>(c.number) / 8] &=
            static_cast<std::uint8_t>(~(1u << (c.number % 8)));
      continue;
    }
    auto* at = reinterpret_cast<std::uint8_t*>(row.data()) + 2 + c.fixedOffset;
    if (c.type == kByte) at[0] = static_cast<std::uint8_t>(n);
    if (c.type == kInt) put16(at, static_cast<std::uint32_t>(n));
    if (c.type == kLong) put32(at, static_cast<std::uint32_t>(n));
  }

  // Variable columns in the order of their place in the offset table.
  std::vector<const JetColumn*> vars;
  for (const auto& c : t.columns)
    if (!c.fixed()) vars.push_back(&c);
  std::sort(vars.begin(), vars.end(),
            [](const JetColumn* a, const JetColumn* b) { return a->varIndex < b->varIndex; });
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(t.varColumns), 0);
  std::size_t filled = 0;
  const std::size_t tail = 2 + 2 * offsets.size() + 2 + maskSize;
  for (const JetColumn* c : vars) {
    const std::uint32_t at = static_cast<std::uint32_t>(row.size());
    if (const FieldValue* v = valueOf(*c)) {
      const std::string data = cp1252ToUtf16le(asText(*v));
      present(*c);
      if (c->type == kText) {
        if (data.size() > static_cast<std::size_t>(c->length))
          throw JetWriteError("the field \"" + c->name + "\" holds at most " +
                              std::to_string(c->length / 2) + " characters");
        row += data;
      } else {
        const std::size_t room =
            kMaxRowSize > row.size() + tail ? kMaxRowSize - row.size() - tail : 0;
        row += packMemo(t, *c, data, room);
      }
    }
    while (filled <= static_cast<std::size_t>(c->varIndex)) offsets[filled++] = at;
  }
  while (filled < offsets.size()) offsets[filled++] = static_cast<std::uint32_t>(row.size());
  if (!offsets.empty()) {
    append16(row, static_cast<std::uint32_t>(row.size()));  // the end of the data
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) append16(row, *it);
    append16(row, static_cast<std::uint32_t>(offsets.size()));
  }
  row.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  if (row.size() > kMaxRowSize)
    throw JetWriteError("the record is longer than an Access row can be");

  const std::uint32_t page = rowPageFor(t, row.size());
  const std::uint32_t rowNumber = putRow(page, row);
  const std::int64_t record = static_cast<std::int64_t>(page) << 16 | rowNumber;
  ++t.rows;
  if (id != 0) t.autoNumber = id;
  for (auto& x : t.indexes) addIndexEntry(t, x, id, record);
  return {record, id};
}

// ---------------------------------------------------------------- the primary key

namespace {

// An index page taken apart: its entries whole (the page's shared prefix put
// back in front of each), and the pages it links to.
struct IndexPage {
  std::uint8_t type = 0;
  std::uint32_t prev = 0, next = 0, tail = 0;
  std::vector<std::string> entries;
};

std::optional<IndexPage> readIndexPage(const std::vector<std::uint8_t>& b, std::uint32_t tdef) {
  if ((b[0] != 0x03 && b[0] != 0x04) || u32(&b[4]) != tdef) return std::nullopt;
  IndexPage page;
  page.type = b[0];
  page.prev = u32(&b[12]);
  page.next = u32(&b[16]);
  page.tail = u32(&b[20]);
  const std::size_t prefix = u16(&b[24]);
  const std::size_t free = u16(&b[2]);
  if (free > P - kIndexEntries) return std::nullopt;
  const std::size_t end = P - free;
  std::size_t start = kIndexEntries;
  for (std::size_t at = kIndexEntries + 1; at <= end; ++at) {
    const std::size_t bit = at - kIndexEntries;
    if (!(b[kIndexMask + bit / 8] >> (bit % 8) & 1)) continue;
    std::string e(reinterpret_cast<const char*>(&b[start]), at - start);
    if (!page.entries.empty()) {
      if (prefix > page.entries.front().size()) return std::nullopt;
      e = page.entries.front().substr(0, prefix) + e;
    }
    page.entries.push_back(std::move(e));
    start = at;
  }
  if (start != end) return std::nullopt;
  return page;
}

// Lays the page out again: false, and nothing changed, when its entries do
// not fit.
bool writeIndexPage(std::vector<std::uint8_t>& b, const IndexPage& page, std::uint32_t tdef) {
  std::size_t prefix = 0;
  if (page.entries.size() > 1) {
    const std::string& first = page.entries.front();
    const std::string& last = page.entries.back();
    while (prefix < first.size() && prefix < last.size() && first[prefix] == last[prefix]) ++prefix;
    prefix = std::min(prefix, first.size() - 1);
  }
  std::size_t size = 0;
  for (std::size_t i = 0; i < page.entries.size(); ++i)
    size += page.entries[i].size() - (i == 0 ? 0 : prefix);
  if (size > P - kIndexEntries) return false;
  std::fill(b.begin(), b.end(), 0);
  b[0] = page.type;
  b[1] = 0x01;
  put32(&b[4], tdef);
  put32(&b[12], page.prev);
  put32(&b[16], page.next);
  put32(&b[20], page.tail);
  put16(&b[24], static_cast<std::uint32_t>(prefix));
  std::size_t at = kIndexEntries;
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const std::string& e = page.entries[i];
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::memcpy(&b[at], e.data() + skip, e.size() - skip);
    at += e.size() - skip;
    const std::size_t bit = at - kIndexEntries;
    b[kIndexMask + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  put16(&b[2], static_cast<std::uint32_t>(P - at));
  return true;
}

std::uint32_t childOf(const std::string& entry) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(entry.data() + entry.size() - 4);
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::string withChild(const std::string& leafEntry, std::uint32_t child) {
  std::string e = leafEntry;
  for (int i = 3; i >= 0; --i) e.push_back(static_cast<char>((child >> (8 * i)) & 0xff));
  return e;
}

}  // namespace

std::uint32_t JetWriter::newIndexPage(const JetIndex& index) {
  auto [page, bytes] = pages_.append();
  (void)bytes;
  markInMap(rowPointer(1, 0), page, false);
  markInMap(index.usedMap, page, true);
  return page;
}

// The common case, written in place without laying the page out again:
// every node page on the way down leads to the last leaf by its tail (so no
// entry above names the last key), and the leaf has room for the entry after
// the prefix its entries share. False, and nothing changed, otherwise.
bool JetWriter::appendInPlace(const JetTable& t, const JetIndex& index, const std::string& entry) {
  std::uint32_t page = index.firstPage;
  for (std::size_t depth = 0;; ++depth) {
    if (page == 0 || page >= pages_.count() || depth >= kMaxIndexDepth) return false;
    const auto& b = pages_.read(page);
    if ((b[0] != 0x03 && b[0] != 0x04) || u32(&b[4]) != t.page) return false;
    if (b[0] == 0x04) break;
    page = u32(&b[20]);
  }
  const auto& b = pages_.read(page);
  if (u32(&b[16]) != 0 || (page == index.firstPage && u32(&b[12]) != 0)) return false;
  const std::size_t free = u16(&b[2]);
  if (free > P - kIndexEntries) return false;
  const std::size_t end = P - free, prefix = u16(&b[24]);
  const auto marked = [&](std::size_t at) {
    const std::size_t bit = at - kIndexEntries;
    return (b[kIndexMask + bit / 8] >> (bit % 8) & 1) != 0;
  };
  // The page's last entry ends where its free space begins.
  if (end == kIndexEntries || !marked(end)) return false;
  std::size_t firstEnd = kIndexEntries + 1;
  while (!marked(firstEnd)) ++firstEnd;
  if (prefix > firstEnd - kIndexEntries || entry.size() <= prefix || entry.size() - prefix > free ||
      std::memcmp(&b[kIndexEntries], entry.data(), prefix) != 0)
    return false;
  auto& w = pages_.change(page);
  std::memcpy(&w[end], entry.data() + prefix, entry.size() - prefix);
  const std::size_t bit = end + entry.size() - prefix - kIndexEntries;
  w[kIndexMask + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  put16(&w[2], static_cast<std::uint32_t>(free - (entry.size() - prefix)));
  return true;
}

// Keys only grow (the AutoNumber), so the entry goes at the end of the last
// leaf, found from the root by following each node page's last child: the
// page its header names as its tail, or, without a tail, the page of its
// last entry. A node page's entry for a child is the child's last key with
// the child's page number; the tail has no entry of its own.
//
// A full page is not cut in halves, as no key will ever come before the new
// one: it stays as it is, and a new page beside it takes the new entry and
// becomes its parent's tail (the old tail gets an entry). When the parent is
// full too, it gets a new page beside it in the same way, and so on up; a
// full root hands its entries to a new page and becomes a node page over that
// one and the new one beside it, so the tree gains a level while the root
// keeps its page. Leaves are linked from the first to the last; node pages
// only to their siblings under the same parent. Every page is laid out before
// any is written: a page that does not fit changes nothing.
void JetWriter::addIndexEntry(JetTable& t, JetIndex& index, std::uint32_t key,
                              std::int64_t record) {
  const std::string entry = longKey(key) + entryPointer(record);
  if (appendInPlace(t, index, entry)) return;
  const auto bad = [] { return unknownLayout({}, "index"); };

  // The pages from the root down to the last leaf.
  struct Level {
    std::uint32_t page = 0;
    IndexPage content;
  };
  std::vector<Level> path;
  std::set<std::uint32_t> seen;
  for (std::uint32_t page = index.firstPage;;) {
    if (page == 0 || page >= pages_.count() || !seen.insert(page).second ||
        path.size() >= kMaxIndexDepth)
      throw bad();
    auto content = readIndexPage(pages_.read(page), t.page);
    if (!content) throw bad();
    path.push_back({page, std::move(*content)});
    const IndexPage& c = path.back().content;
    if (c.type == 0x04) break;
    if (c.entries.empty()) throw bad();
    for (const auto& e : c.entries)
      if (e.size() <= 4) throw bad();
    page = c.tail != 0 ? c.tail : childOf(c.entries.back());
  }
  const IndexPage& leaf = path.back().content;
  if (leaf.next != 0 || (path.size() == 1 && leaf.prev != 0)) throw bad();
  // The last key so far: the last entry of every page on the path.
  const std::string before = leaf.entries.empty() ? std::string() : leaf.entries.back();

  std::map<std::uint32_t, IndexPage> out;  // the pages to write
  const auto changed = [&](std::size_t level) -> IndexPage& {
    auto it = out.find(path[level].page);
    if (it == out.end()) it = out.emplace(path[level].page, path[level].content).first;
    return it->second;
  };
  std::vector<std::uint8_t> scratch(P);
  const auto fits = [&](const IndexPage& p) { return writeIndexPage(scratch, p, t.page); };
  // A new page holding only the new entry, or only the entry for the new
  // page below it.
  const auto alone = [&](std::uint8_t type, std::uint32_t below) {
    IndexPage p;
    p.type = type;
    p.entries.push_back(below == 0 ? entry : withChild(entry, below));
    return p;
  };

  std::size_t level = path.size() - 1;
  std::uint32_t added = 0;  // the new page under `level`, its new last child
  for (;;) {
    const Level& at = path[level];
    IndexPage grown = at.content;
    if (added == 0) {
      grown.entries.push_back(entry);
    } else if (grown.tail != 0) {
      grown.entries.push_back(withChild(before, path[level + 1].page));
      grown.tail = added;
    } else if (grown.entries.size() == 1) {
      grown.tail = added;
    } else {
      grown.entries.push_back(withChild(entry, added));
    }
    if (fits(grown)) {
      out[at.page] = grown;
      // A node page beside its sibling under the same parent: linked.
      if (added != 0 && path[level + 1].content.type == 0x03) {
        changed(level + 1).next = added;
        out[added].prev = path[level + 1].page;
      }
      break;
    }
    if (at.content.entries.empty()) throw bad();
    const std::uint32_t fresh = newIndexPage(index);
    out[fresh] = alone(at.content.type, added);
    if (level == 0) {
      // The root is full: its entries move to a new page beside the fresh
      // one, and it leads to both.
      const std::uint32_t moved = newIndexPage(index);
      IndexPage low = at.content;
      low.prev = 0;
      low.next = fresh;
      out[moved] = low;
      out[fresh].prev = moved;
      IndexPage top;
      top.type = 0x03;
      top.tail = fresh;
      top.entries.push_back(withChild(before, moved));
      out[at.page] = top;
      break;
    }
    if (at.content.type == 0x04) {
      changed(level).next = fresh;
      out[fresh].prev = at.page;
    }
    added = fresh;
    --level;
  }
  // Above, a page that leads down by its last entry names the new last key.
  for (std::size_t above = 0; above < level; ++above) {
    if (path[above].content.tail != 0) continue;
    changed(above).entries.back() = withChild(entry, path[above + 1].page);
  }
  for (const auto& [page, content] : out)
    if (!fits(content))
      throw JetWriteError(
          "an index page above the last of its primary key is full, and "
          "MerPsion does not split such a page");
  for (const auto& [page, content] : out)
    if (!writeIndexPage(pages_.change(page), content, t.page)) throw bad();
}

void JetWriter::finish() {
  for (auto& [page, t] : tables_) {
    const auto& kept = pages_.read(page);
    const std::uint32_t before = u32(&kept[16]);
    if (before == t.rows && u32(&kept[20]) == t.autoNumber) continue;
    auto& d = pages_.change(page);
    put32(&d[16], t.rows);
    put32(&d[20], t.autoNumber);
    for (const auto& x : t.indexes)
      if (x.countOffset + 4 <= P)
        put32(&d[x.countOffset], u32(&d[x.countOffset]) + (t.rows - before));
  }
  pages_.writeOut();
}

}  // namespace merpsion::store::detail
