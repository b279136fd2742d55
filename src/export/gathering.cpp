// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"
#include "platform/files.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using palmtop::kMaxCountedLine;
using palmtop::kMaxMessagesPerGroup;
using palmtop::kMessageRecordFixed;

constexpr std::size_t kLongestKeptBuffer = 1u << 20;

// Frees the string's memory: assigning an empty string would keep it (the
// short one is copied into the buffer the string has).
void release(std::string& s) {
  std::string().swap(s);
}

std::string_view trailingSpacesCut(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string withoutTrailingSpaces(std::string_view text) {
  return std::string(trailingSpacesCut(text));
}

std::string_view keyOf(std::string_view key) {
  return trailingSpacesCut(key.substr(0, std::min(key.size(), palmtop::kThreadKeyWidth)));
}

}  // namespace

std::string cutKey(std::string_view key) {
  return std::string(keyOf(key));
}

PlannedMessage* ExportPlan::add(std::uint32_t table, std::int64_t recordId,
                                const IndexRecord& record) {
  ++gathered_;
  // A table's records mostly name the group of the record before. Groups
  // are told apart by their names as the lists write them (a control byte as
  // a space), so two names never show as one.
  if (groups_.empty() || groups_[lastGroup_].name != record.group) {
    scratch_.assign(record.group);
    for (char& c : scratch_)
      if (palmtop::isControlByte(c)) c = ' ';
    const auto [found, added] =
        index_.try_emplace(scratch_, static_cast<std::uint32_t>(groups_.size()));
    if (added) {
      groups_.emplace_back();
      groups_.back().name = scratch_;
      // A group that first appears after 999 groups with messages comes after
      // them in the lists, which are full by then.
      groups_.back().countOnly = groupsWithMessages_ >= palmtop::kMaxGroups;
    }
    lastGroup_ = found->second;
  }
  PlannedGroup& g = groups_[lastGroup_];
  ++g.gathered;
  if (g.countOnly) return nullptr;

  const bool mail = record.group == store::kMail;
  const std::string_view subject = subjectWithoutReply(record.subject);
  // Subjects are told apart by their keys as the subject index writes them
  // (a control byte as a space), without regard to letter case.
  written_.assign(keyOf(mail ? record.friendlyName : subject));
  for (char& c : written_)
    if (palmtop::isControlByte(c)) c = ' ';
  written_.resize(trailingSpacesCut(written_).size());
  const std::string_view key = written_;
  scratch_.assign(key);
  for (char& c : scratch_) c = platform::foldCase(c);
  auto s = g.keys.find(scratch_);
  if (s == g.keys.end()) {
    // A subject that first appears once the group holds 999 comes after
    // all of them in the walk: none of its messages can be taken.
    if (g.held >= kMaxMessagesPerGroup) {
      g.passed = true;
      return nullptr;
    }
    s = g.keys.emplace(scratch_, static_cast<std::uint32_t>(g.subjects.size())).first;
    g.subjects.push_back({std::string(key), {}});
  }
  // A message whose ID alone passes a counted line cannot have a record.
  if (kMessageRecordFixed + record.messageId.size() > kMaxCountedLine) return nullptr;
  // In a group that holds 999, a message of the walk's last subject (tail
  // is never below it) would be the one pushed out again at once.
  if (g.held >= kMaxMessagesPerGroup && s->second >= g.tail) {
    g.passed = true;
    return nullptr;
  }
  std::string summary = mail ? withoutTrailingSpaces(subject) : std::string(record.friendlyName);
  if (kMessageRecordFixed + record.messageId.size() + summary.size() > kMaxCountedLine)
    summary.resize(kMaxCountedLine - kMessageRecordFixed - record.messageId.size());
  std::uint32_t slot;
  if (g.freeSlots.empty()) {
    slot = static_cast<std::uint32_t>(g.pool.size());
    g.pool.emplace_back();
  } else {
    slot = g.freeSlots.back();
    g.freeSlots.pop_back();
    g.pool[slot] = PlannedMessage{};
  }
  g.subjects[s->second].messages.push_back(slot);
  PlannedMessage& m = g.pool[slot];
  m.table = table;
  m.recordId = recordId;
  m.summary = std::move(summary);
  m.messageId = record.messageId;
  m.readFlag = record.read;
  if (g.held == 0) ++groupsWithMessages_;
  ++g.held;
  ++held_;
  g.tail = std::max<std::size_t>(g.tail, s->second);
  if (g.held > kMaxMessagesPerGroup) {
    // The walk's last message no longer fits in the group's 999.
    g.passed = true;
    while (g.subjects[g.tail].messages.empty()) --g.tail;
    auto& last = g.subjects[g.tail].messages;
    PlannedMessage& gone = g.pool[last.back()];
    textBytes_ -= gone.text.size();
    release(gone.text);
    release(gone.messageId);
    release(gone.summary);
    const std::uint32_t goneSlot = last.back();
    g.freeSlots.push_back(goneSlot);
    last.pop_back();
    --g.held;
    --held_;
    if (goneSlot == slot) return nullptr;
  }
  return &g.pool[slot];
}

void ExportPlan::addTextBytes(std::uint64_t n) {
  textBytes_ += n;
  PlannedGroup& g = groups_[lastGroup_];
  if (!g.inMemory) {
    g.inMemory = true;
    inMemoryGroups_.push_back(lastGroup_);
  }
}

void ExportPlan::spill(TextSpool& spool) {
  for (const std::uint32_t index : inMemoryGroups_) {
    PlannedGroup& g = groups_[index];
    g.inMemory = false;
    for (const PlannedSubject& s : g.subjects)
      for (const std::uint32_t slot : s.messages) {
        PlannedMessage& m = g.pool[slot];
        if (m.text.empty() || m.text.size() != m.textBytes) continue;
        m.spoolAt = spool.append(m.text);
        release(m.text);
      }
  }
  inMemoryGroups_.clear();
  textBytes_ = 0;
}

TextSpool::~TextSpool() {
  out_.reset();
  in_.reset();
  if (created_) platform::removeFile(path_);
}

std::uint64_t TextSpool::append(std::string_view text) {
  if (!out_) {
    created_ = true;
    out_ = std::make_unique<OutputFile>(path_);
  }
  const std::uint64_t at = out_->size();
  out_->write(text);
  return at;
}

void TextSpool::finish() {
  if (out_) out_->close();
}

void TextSpool::readFile(std::uint64_t offset, char* out, std::size_t bytes) {
  if (!in_) in_ = std::make_unique<InputFile>(path_, false);
  if (!in_->seek(offset) || in_->read(out, bytes) != bytes)
    throw ExportError("The file " + path_ + " could not be read: " + platform::lastErrorReason() +
                      ".");
}

void TextSpool::read(std::uint64_t offset, std::uint64_t bytes, std::string& out) {
  if (offset >= windowAt_ && offset + bytes <= windowAt_ + windowBytes_) {
    out.assign(window_, static_cast<std::size_t>(offset - windowAt_),
               static_cast<std::size_t>(bytes));
    return;
  }
  out.resize(static_cast<std::size_t>(bytes));
  readFile(offset, out.data(), out.size());
}

std::string_view TextSpool::view(std::uint64_t offset, std::uint64_t bytes, std::string& scratch) {
  if (offset >= windowAt_ && offset + bytes <= windowAt_ + windowBytes_)
    return std::string_view(window_).substr(static_cast<std::size_t>(offset - windowAt_),
                                            static_cast<std::size_t>(bytes));
  scratch.resize(static_cast<std::size_t>(bytes));
  readFile(offset, scratch.data(), scratch.size());
  return scratch;
}

void TextSpool::preload(std::uint64_t from, std::uint64_t to) {
  windowBytes_ = 0;
  windowAt_ = 0;
  if (to <= from || to - from > kSpoolWindow) return;
  // The window only grows: bytes it already has are read over, not cleared.
  const auto bytes = static_cast<std::size_t>(to - from);
  if (window_.size() < bytes) window_.resize(bytes);
  readFile(from, window_.data(), bytes);
  windowAt_ = from;
  windowBytes_ = bytes;
}

void TextSpool::preloadGroup(const PlannedGroup& group) {
  std::uint64_t from = std::numeric_limits<std::uint64_t>::max(), to = 0;
  for (const PlannedSubject& s : group.subjects)
    for (const std::uint32_t slot : s.messages) {
      const PlannedMessage& m = group.message(slot);
      if (!(m.made || m.kept) || m.text.size() == m.textBytes) continue;
      from = std::min(from, m.spoolAt);
      to = std::max(to, m.spoolAt + m.textBytes);
    }
  preload(from, to);
}

void makeMessageText(PlannedMessage& m, const MessageFields& fields, const GatherOptions& options,
                     ExportPlan& plan, TextSpool& spool) {
  StringSink& sink = spool.textBuffer();
  sink.text.clear();
  MessageWriter writer(sink, 0);
  writeMessageText(fields, options.storeDir, options.screenWidth, writer);
  const MessagePosition pos = writer.finish();
  m.made = true;
  m.lineCount = pos.lineCount;
  m.textBytes = sink.text.size();
  if (plan.textBytes() + sink.text.size() <= kTextsInMemory) {
    // A copy of its own size: the budget counts what memory holds.
    plan.addTextBytes(sink.text.size());
    m.text.assign(sink.text);
  } else {
    m.spoolAt = spool.append(sink.text);
  }
  // The buffer of one very long message is not kept for the short ones.
  if (sink.text.capacity() > kLongestKeptBuffer) release(sink.text);
}

namespace {

// Kept fields: their nine lengths, then their bytes one after the other.
constexpr int kKeptFields = 9;

void appendLength(std::string& out, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                   static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(bytes, 4);
}

std::size_t lengthAt(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

void keepMessageFields(PlannedMessage& m, const MessageFields& fields, ExportPlan& plan,
                       TextSpool& spool) {
  const std::string_view parts[kKeptFields] = {fields.subject, fields.date,   fields.from,
                                               fields.mes[0],  fields.mes[1], fields.mes[2],
                                               fields.mes[3],  fields.mes[4], fields.mes[5]};
  std::size_t bytes = 4 * kKeptFields;
  for (const std::string_view p : parts) bytes += p.size();
  const bool inMemory = plan.textBytes() + bytes <= kTextsInMemory;
  // Made where they stay: in the message's own string, or in the buffer the
  // spool takes them from.
  std::string& out = inMemory ? m.text : spool.textBuffer().text;
  out.clear();
  out.reserve(bytes);
  for (const std::string_view p : parts) appendLength(out, p.size());
  for (const std::string_view p : parts) out.append(p);
  m.kept = true;
  m.textBytes = bytes;
  if (inMemory) {
    plan.addTextBytes(bytes);
  } else {
    m.spoolAt = spool.append(out);
    if (out.capacity() > kLongestKeptBuffer) release(out);
  }
}

MessageFields keptMessageFields(std::string_view bytes, const PlannedMessage& m,
                                std::string_view group) {
  std::string_view parts[kKeptFields];
  std::size_t at = 4 * kKeptFields;
  for (int i = 0; i < kKeptFields; ++i) {
    const std::size_t n = lengthAt(bytes, 4 * static_cast<std::size_t>(i));
    parts[i] = bytes.substr(at, n);
    at += n;
  }
  MessageFields f;
  f.messageId = m.messageId;
  f.group = group;
  f.subject = parts[0];
  f.date = parts[1];
  f.from = parts[2];
  for (int i = 0; i < 6; ++i) f.mes[i] = parts[3 + i];
  return f;
}

namespace {

// The fields the gathering pass reads, Read last: the texts are numbered
// from 0 in this order.
const std::vector<std::string_view> kGatheredFields = {
    "Org_grp", "Subject", "Message_ID", "Fren_name", "Date", "From", "Mes1",
    "Mes2",    "Mes3",    "Mes4",       "Mes5",      "Mes6", "Read"};
constexpr int kReadField = 12;

// Plans one record of the table numbered table, its texts in the order of
// kGatheredFields, and keeps the fields of a candidate.
// A news record is listed under its table's own group, whatever its Org_grp
// says, so that reconcile finds it in that table again.
void gatherRecord(ExportPlan& plan, TextSpool& spool, std::uint32_t table, bool mailTable,
                  std::string_view tableGroup, std::int64_t recordId, int read,
                  const std::string_view* texts) {
  IndexRecord record;
  record.group = mailTable ? store::kMail : tableGroup;
  record.subject = texts[1];
  record.messageId = texts[2];
  record.friendlyName = texts[3];
  record.read = read;
  if (PlannedMessage* m = plan.add(table, recordId, record)) {
    MessageFields fields;
    fields.messageId = record.messageId;
    fields.group = record.group;
    fields.subject = record.subject;
    fields.date = texts[4];
    fields.from = texts[5];
    for (int p = 0; p < 6; ++p) fields.mes[p] = texts[6 + p];
    keepMessageFields(*m, fields, plan, spool);
  }
}

bool unreadOnlyIn(const ChosenTable& t, const GatherOptions& options) {
  return t.table == store::kMail ? options.transferMail : options.unreadNewsOnly;
}

}  // namespace

ExportPlan gatherMessages(const store::Database& db, const std::vector<ChosenTable>& chosen,
                          const GatherOptions& options, TextSpool& spool, Ui& ui) {
  ExportPlan plan;
  // An Access store is read on this thread: its library is not known to
  // allow a second reader of the file in the same program.
  std::unique_ptr<TableReaders> ahead;
  if (options.threads > 0 && !db.readOnly() && !chosen.empty()) {
    std::vector<TableRead> reads;
    for (const ChosenTable& t : chosen) reads.push_back({t.table, unreadOnlyIn(t, options)});
    try {
      ahead = std::make_unique<TableReaders>(db, std::move(reads), kGatheredFields, kReadField,
                                             options.threads);
    } catch (const std::system_error&) {
      // No thread could be started: the tables are read here.
    }
  }
  for (std::uint32_t i = 0; i < chosen.size(); ++i) {
    const ChosenTable& t = chosen[i];
    ui.progressAmount(i, chosen.size());
    const bool mailTable = t.table == store::kMail;
    try {
      if (ahead) {
        ahead->forEach(i, ui, [&](const ReadRecord& r) {
          gatherRecord(plan, spool, i, mailTable, t.group, r.recordId, r.yesNo, r.texts);
          ui.yield();
        });
      } else {
        const auto visit = [&](const store::ScannedRecord& r) {
          std::string_view texts[kReadField];
          for (int f = 0; f < kReadField; ++f) texts[f] = r.text(f);
          gatherRecord(plan, spool, i, mailTable, t.group, r.recordId(), r.yesNo(kReadField),
                       texts);
          ui.yield();
          return true;
        };
        db.scanWith(unreadOnlyIn(t, options), t.table, kGatheredFields, visit);
      }
      if (plan.textBytes() > kTextsInMemory / 2) plan.spill(spool);
    } catch (const store::StoreError& e) {
      if (e.kind() != store::StoreError::Kind::NoTable) throw;
      ui.printLine("   The group " + t.group + " is not in the message store; skipped.");
      ui.yield();
    }
  }
  ui.progressAmount(chosen.size(), chosen.size());
  spool.finish();
  return plan;
}

}  // namespace merpsion
