// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_walk.h"

#include "export/export_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_file.h"
#include "palmtop/message_index.h"
#include "palmtop/newsgroup_list.h"
#include "palmtop/subject_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using palmtop::kMaxGroups;
using palmtop::kMaxMessagesPerGroup;
using palmtop::kMaxOffset;
using palmtop::kMaxSubjectsPerGroup;
using palmtop::numberedFileName;

// Writes an export group by group into message files and three index files linked by byte offsets,
// and hands failures back as a Status. A failure of the source or of a message file goes up from
// writeMessage through writeSubject and writeGroup, while an index file keeps its own until
// indexesStatus or close asks. Reaching a limit of the palmtop is no failure: it ends the group
// and is told through the note. PlannedTexts supplies the texts from the plan or the store's
// records.
constexpr std::string_view kGroupIndex = palmtop::kGroupIndexName;
constexpr std::string_view kSubjectIndex = palmtop::kSubjectIndexName;
constexpr std::string_view kMessageIndex = palmtop::kMessageIndexName;
constexpr std::string_view kNewsgroupList = palmtop::kNewsgroupListName;

char mark(bool unread) {
  return unread ? palmtop::kUnreadMark : palmtop::kReadMark;
}

// Passes counted and field lines on as such, so that OutputFile can build them in its own buffer
// rather than receive ready-made bytes. The file is borrowed and must outlive the sink.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }
  void countedLine(std::string_view text) override { file_.writeCountedLine(text); }
  void fieldLine(std::string_view label, std::string_view field) override {
    file_.writeFieldLine(label, field);
  }

 private:
  OutputFile& file_;
};

// encodeCountedLine(text) written to out, without the copy.
void writeCountedLine(OutputFile& out, std::string_view text) {
  out.writeCountedLine(text);
}

}  // namespace

// The three index files, the running group number, and the message file of
// the group being written.
struct ExportWalk::State {
  // Copies the directory's name but keeps source and ui by reference, so those two must outlive
  // the walk. The index files are opened here, where no Status can be returned: a failure stays in
  // its OutputFile until indexesStatus or close gives it.
  State(const std::string& into, MessageSource& from, Ui& to, Note noted)
      : dir(into),
        source(from),
        ui(to),
        note(std::move(noted)),
        groupIndex(platform::joinPath(into, kGroupIndex)),
        subjectIndex(platform::joinPath(into, kSubjectIndex)),
        messageIndex(platform::joinPath(into, kMessageIndex)) {}

  struct GroupState {
    std::unique_ptr<OutputFile> file;
    std::uint64_t fileOffset = 0;
    std::uint32_t subjects = 0, taken = 0;
    bool unread = false;
  };
  // The size is where the next record would start. Exactly kMaxOffset is still accepted, so the
  // last record may begin at the limit and end past it.
  bool indexesFull() const {
    return subjectIndex.size() > kMaxOffset || messageIndex.size() > kMaxOffset;
  }
  // Whether a group's lists take another message.
  enum class Room { Left, Full };
  platform::Status writeGroup(const PlannedGroup& group);
  // Writes the subject's messages that still fit; Full when the group is.
  platform::Result<Room> writeSubject(const PlannedGroup& group, const PlannedSubject& subject,
                                      GroupState& g);
  platform::Status writeMessage(const PlannedGroup& group, const PlannedMessage& m, GroupState& g);
  // The first failure of the index files; success while there is none.
  platform::Status indexesStatus() const;
  void reportUnreconcilable(const PlannedMessage& m, const std::string& group);
  void reportLeftOut(const PlannedGroup& group, std::uint64_t taken);

  const std::string dir;
  MessageSource& source;
  Ui& ui;
  Note note;
  std::uint32_t groupNumber = 0;   // also the groups written
  std::uint64_t messages = 0;      // written
  std::uint64_t messageBytes = 0;  // of the closed message files
  OutputFile groupIndex, subjectIndex, messageIndex;
  std::string record;  // the message record being written, its buffer kept
};

// The reconciliation takes a record's Message-ID from between its first
// "$%&" and the "%&$" after it: an ID with "%&$" in it (or a control byte, or
// too long for a record) is read back as another ID, and its read mark can
// never be set. (A "$%&" in the summary is written so that it cannot mislead.)
void ExportWalk::State::reportUnreconcilable(const PlannedMessage& m, const std::string& group) {
  if (palmtop::idFitsField(m.messageId)) return;
  const bool holdsEnd = m.messageId.find(palmtop::kIdEnd) != std::string::npos;
  note("   The Message-ID " + palmtop::fieldText(m.messageId) + " of " + group +
       (holdsEnd ? " holds \"" + std::string(palmtop::kIdEnd) + "\"" : " cannot be written whole") +
       ": reconcile cannot find its read mark.");
}

// The text goes out first because the record needs its start and line count, which come from the
// finished writer. A failure of the source returns before the message is counted or indexed.
platform::Status ExportWalk::State::writeMessage(const PlannedGroup& group, const PlannedMessage& m,
                                                 GroupState& g) {
  if (!g.file) {
    ++groupNumber;
    g.file = std::make_unique<OutputFile>(
        platform::joinPath(dir, numberedFileName(groupNumber, ".msg")));
  }
  FileSink sink(*g.file);
  MessageWriter writer(sink, g.fileOffset);
  if (const platform::Status written = source.write(m, group.name, writer); !written)
    return written;
  const MessagePosition pos = writer.finish();
  g.fileOffset = pos.next;
  const bool unread = m.readFlag == 0;
  // The record made in place in a buffer that only grows.
  const std::size_t n = palmtop::kMessageRecordFixed + m.summary.size() + m.messageId.size();
  if (record.size() < n) record.resize(n);
  if (palmtop::putMessageRecordText(record.data(), pos.start, pos.lineCount, mark(unread),
                                    m.summary, m.messageId, groupNumber)) {
    // The buffer may be longer than this record: after one of 180 bytes, one of 150 leaves its
    // size at 180, and just the first 150 bytes may go out.
    writeCountedLine(messageIndex, std::string_view(record.data(), n));
  } else {
    // When putMessageRecordText returns false its bytes are dropped and the record is appended
    // from empty, with whatever length it turns out to have. The resize above makes room again for
    // the next message.
    record.clear();
    palmtop::appendMessageRecordText(record, pos.start, pos.lineCount, mark(unread), m.summary,
                                     m.messageId, groupNumber);
    writeCountedLine(messageIndex, record);
  }
  g.unread = g.unread || unread;
  ++g.taken;
  ++messages;
  reportUnreconcilable(m, group.name);
  ui.yield();
  // A message file that failed stops the walk at its message.
  return g.file->status();
}

// A failure leaves the subject without a record; Full means a limit stopped it. With 998 messages
// taken one more is written, and the next finds 999 and gives Full. A subject cut short after at
// least one message still gets its record, with the count really written.
platform::Result<ExportWalk::State::Room> ExportWalk::State::writeSubject(
    const PlannedGroup& group, const PlannedSubject& subject, GroupState& g) {
  const std::uint64_t firstRecord = messageIndex.size();
  const std::uint32_t before = g.taken;
  const bool unreadBefore = g.unread;
  // Until the loop ends the flag speaks for this subject alone, so a subject read throughout gets
  // the read mark even in an unread group.
  g.unread = false;
  Room room = Room::Left;
  for (const std::uint32_t slot : subject.messages) {
    const PlannedMessage& m = group.message(slot);
    if (g.taken >= kMaxMessagesPerGroup || g.fileOffset > kMaxOffset ||
        messageIndex.size() > kMaxOffset) {
      room = Room::Full;
      break;
    }
    if (const platform::Status written = writeMessage(group, m, g); !written) return written;
  }
  const std::uint32_t count = g.taken - before;
  const bool subjectUnread = g.unread;
  g.unread = unreadBefore || subjectUnread;
  if (count > 0) {
    writeCountedLine(subjectIndex, palmtop::subjectRecordText(firstRecord, count,
                                                              mark(subjectUnread), subject.key));
    ++g.subjects;
  }
  return room;
}

void ExportWalk::State::reportLeftOut(const PlannedGroup& group, std::uint64_t taken) {
  if (taken >= group.gathered) return;
  const std::uint64_t left = group.gathered - taken;
  note("   " + std::to_string(left) + (left == 1 ? " message of " : " messages of ") + group.name +
       (left == 1 ? " was" : " were") + " not transferred: the palmtop's lists are full.");
}

// OutputFile drops writes after a failure without saying so, which is why the indexes have to be
// asked. The order is fixed: with two failed, the group index is told before the subject index.
platform::Status ExportWalk::State::indexesStatus() const {
  for (const OutputFile* index : {&groupIndex, &subjectIndex, &messageIndex})
    if (!index->status()) return index->status();
  return {};
}

platform::Status ExportWalk::State::writeGroup(const PlannedGroup& group) {
  const std::uint64_t groupStart = subjectIndex.size();
  GroupState g;
  if (groupNumber < kMaxGroups && !indexesFull() && group.held > 0) {
    for (const PlannedSubject& subject : group.subjects) {
      if (g.subjects >= kMaxSubjectsPerGroup || indexesFull()) break;
      const platform::Result<Room> room = writeSubject(group, subject, g);
      if (!room) return room.status();
      if (*room == Room::Full) break;
    }
  }
  if (g.taken > 0) {
    groupIndex.write(
        palmtop::groupIndexLine(groupStart, g.subjects, mark(g.unread), g.taken, group.name));
    if (const platform::Status closed = g.file->close(); !closed) return closed;
    messageBytes += g.file->size();
  }
  reportLeftOut(group, g.taken);
  // Asked even when the group wrote nothing, so an index file that could not be created comes out
  // with the first group.
  return indexesStatus();
}

ExportWalk::ExportWalk(const std::string& dir, MessageSource& source, Ui& ui, Note note)
    : s_(std::make_unique<State>(dir, source, ui, std::move(note))) {}

ExportWalk::~ExportWalk() = default;

platform::Status ExportWalk::writeGroup(const PlannedGroup& group) {
  return s_->writeGroup(group);
}

std::uint64_t ExportWalk::messages() const {
  return s_->messages;
}

std::uint64_t ExportWalk::groups() const {
  return s_->groupNumber;
}

// The indexes are closed in turn up to the first failure; the rest are then left to their
// destructors. The sum leaves out the newsgroup list, which writeNewsgroupList writes by itself.
platform::Result<std::uint64_t> ExportWalk::close() {
  for (OutputFile* index : {&s_->groupIndex, &s_->subjectIndex, &s_->messageIndex})
    if (const platform::Status closed = index->close(); !closed) return closed;
  return s_->messageBytes + s_->groupIndex.size() + s_->subjectIndex.size() +
         s_->messageIndex.size();
}

std::string trimTrailingSpaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

PlannedTexts::PlannedTexts(RecordFields& records, const GatherOptions& options)
    : records_(records), options_(options) {}

// Fields kept in the plan are used without going to the store; otherwise the record is read and
// its text written inside the callback. A failed read goes back as a Status and ends the walk, but
// an absent record is not a failure.
platform::Status PlannedTexts::write(const PlannedMessage& m, const std::string& group,
                                     MessageWriter& out) {
  if (!m.kept.empty()) {
    writeMessageText(keptFields(m.kept), group, options_.storeDir, options_.screenWidth, out,
                     scratch_);
    return {};
  }
  const platform::Result<store::RecordPresence> found =
      records_.read(m, [&](const TextFields& fields) {
        writeMessageText(fields, group, options_.storeDir, options_.screenWidth, out, scratch_);
      });
  if (!found) return found.status();
  if (*found == store::RecordPresence::Absent) {
    // Deleted from the store since the gathering pass read it.
    out.line(m.messageId);
    // The two lines give the message a text of its own, so its index record still has a place to
    // point to.
    out.line(kUnreadableBody);
  }
  return {};
}

platform::Result<std::uint64_t> writeExportFiles(const ExportPlan& plan, MessageSource& source,
                                                 const std::string& dir, Ui& ui) {
  ExportWalk walk(dir, source, ui, [&ui](std::string line) { ui.printLine(line); });
  for (const PlannedGroup& group : plan.groups())
    if (const platform::Status written = walk.writeGroup(group); !written) return written;
  return walk.close();
}

std::vector<std::string> splitSubscribedGroups(std::string_view text) {
  std::vector<std::string> out;
  platform::LineReader lines(text);
  while (lines.more()) out.emplace_back(lines.next());
  return out;
}

// A failure to create or write the file is kept by OutputFile, so the one check at close covers
// them all.
platform::Result<std::uint64_t> writeNewsgroupList(const std::vector<std::string>& groups,
                                                   const std::string& dir) {
  OutputFile out(platform::joinPath(dir, kNewsgroupList));
  out.write(palmtop::newsgroupListText(groups));
  if (const platform::Status closed = out.close(); !closed) return closed;
  return out.size();
}

// Counts every matching file in dir, whichever run wrote it, and a file whose size cannot be had
// adds 0.
std::uint64_t totalExportSize(const std::string& dir) {
  std::uint64_t total = 0;
  // A size for the progress line only: a directory that cannot be read now
  // counts the lists alone.
  for (const auto& name : platform::listFiles(dir, "msg*.msg", true).value_or({}))
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  for (const auto name : {kGroupIndex, kSubjectIndex, kNewsgroupList, kMessageIndex})
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  return total;
}

// The 512 is half the divisor and rounds to the nearest tenth: 52 bytes give 1032 / 1024 = 1, so
// "0.1", while 51 give 0, so "0.0".
std::string kilobytesText(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512) / 1024;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace merpsion
