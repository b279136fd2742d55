// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/export_files.h"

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

// Writes an export from its plan: one message file for a group with something to write, and three
// index files linked by byte offsets. A group's line tells where its subjects start in the subject
// index, a subject's record where its messages start in the message index, and a message's record
// where its text starts in the message file. ExportWalk therefore notes an offset first and writes
// the record that points to it afterwards, when counts and the unread mark are known.
constexpr std::string_view kGroupIndex = palmtop::kGroupIndexName;
constexpr std::string_view kSubjectIndex = palmtop::kSubjectIndexName;
constexpr std::string_view kMessageIndex = palmtop::kMessageIndexName;
constexpr std::string_view kNewsgroupList = palmtop::kNewsgroupListName;

char mark(bool unread) {
  return unread ? palmtop::kUnreadMark : palmtop::kReadMark;
}

class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }

 private:
  OutputFile& file_;
};

// encodeCountedLine(text) written to out, without the copy.
void writeCountedLine(OutputFile& out, std::string_view text) {
  const auto prefix = palmtop::countedLinePrefix(text.size());
  out.write(std::string_view(prefix.data(), prefix.size()));
  out.write(text);
  out.write("\r\n");
}

// The walk over the plan: the three index files, the running group number,
// and the message file of the group being written.
class ExportWalk {
 public:
  // Building the walk creates the three index files, so this happens even when the plan has no
  // group. The directory's name, the source and ui are kept by reference and must outlive the
  // walk.
  ExportWalk(const std::string& dir, MessageSource& source, TextSpool* spool, Ui& ui,
             std::uint64_t total)
      : dir_(dir),
        source_(source),
        spool_(spool),
        ui_(ui),
        total_(total),
        groupIndex_(platform::joinPath(dir, kGroupIndex)),
        subjectIndex_(platform::joinPath(dir, kSubjectIndex)),
        messageIndex_(platform::joinPath(dir, kMessageIndex)) {}

  void writeGroup(const PlannedGroup& group);
  // Closes the indexes; the bytes of every file written.
  std::uint64_t close() {
    groupIndex_.close();
    subjectIndex_.close();
    messageIndex_.close();
    return messageBytes_ + groupIndex_.size() + subjectIndex_.size() + messageIndex_.size();
  }

 private:
  struct GroupState {
    // Null until the group's first message is written, so a group that writes none makes no file.
    std::unique_ptr<OutputFile> file;
    std::uint64_t fileOffset = 0;
    std::uint32_t subjects = 0, taken = 0;
    // Holds the current subject's state inside writeSubject and the whole group's outside it.
    bool unread = false;
  };
  // An offset equal to kMaxOffset still passes, so a record may begin there; one that would begin
  // past it is not started.
  bool indexesFull() const {
    return subjectIndex_.size() > kMaxOffset || messageIndex_.size() > kMaxOffset;
  }
  // Writes the subject's messages that still fit; false when the group is full.
  bool writeSubject(const PlannedGroup& group, const PlannedSubject& subject, GroupState& g);
  void writeMessage(const PlannedGroup& group, const PlannedMessage& m, GroupState& g);
  void reportUnreconcilable(const PlannedMessage& m, const std::string& group);
  MessagePosition copyMadeText(const PlannedMessage& m, OutputFile& file, std::uint64_t offset);
  void reportLeftOut(const PlannedGroup& group, std::uint64_t taken);

  const std::string& dir_;
  MessageSource& source_;
  TextSpool* spool_;
  std::string spooled_;
  Ui& ui_;
  std::uint64_t total_;
  // Counts written messages against total_, the plan's held ones, so it ends lower when the limits
  // leave some out.
  std::uint64_t done_ = 0;
  std::uint32_t groupNumber_ = 0;
  std::uint64_t messageBytes_ = 0;  // of the closed message files
  OutputFile groupIndex_, subjectIndex_, messageIndex_;
};

// The whole text is in memory when its size matches textBytes; otherwise it has to come back from
// the spool, and without a spool the export stops with an ExportError. The position comes from the
// plan's figures: at offset 1000 a text of 250 bytes gives start 1000 and next 1250.
MessagePosition ExportWalk::copyMadeText(const PlannedMessage& m, OutputFile& file,
                                         std::uint64_t offset) {
  if (m.text.size() == m.textBytes) {
    file.write(m.text);
  } else {
    if (!spool_) throw ExportError("A message's text was lost.");
    file.write(spool_->view(m.spoolAt, m.textBytes, spooled_));
  }
  return {offset, m.lineCount, offset + m.textBytes};
}

// The reconciliation takes a record's Message-ID from between its first
// "$%&" and the "%&$" after it: an ID with "%&$" in it (or a control byte, or
// too long for a record) is read back as another ID, and its read mark can
// never be set. (A "$%&" in the summary is written so that it cannot mislead.)
void ExportWalk::reportUnreconcilable(const PlannedMessage& m, const std::string& group) {
  if (palmtop::idFitsField(m.messageId)) return;
  const bool holdsEnd = m.messageId.find(palmtop::kIdEnd) != std::string::npos;
  ui_.printLine(
      "   The Message-ID " + palmtop::fieldText(m.messageId) + " of " + group +
      (holdsEnd ? " holds \"" + std::string(palmtop::kIdEnd) + "\"" : " cannot be written whole") +
      ": reconcile cannot find its read mark.");
}

// Takes the text from the first route that has it: made in the gathering pass, made ahead by the
// source, or written now through a MessageWriter. All three end in a MessagePosition, which the
// index record needs, so the record can only follow the text. The first message of a group also
// takes the next group number and opens its file.
void ExportWalk::writeMessage(const PlannedGroup& group, const PlannedMessage& m, GroupState& g) {
  if (!g.file) {
    ++groupNumber_;
    g.file = std::make_unique<OutputFile>(
        platform::joinPath(dir_, numberedFileName(groupNumber_, ".msg")));
  }
  MessagePosition pos;
  if (m.made) {
    pos = copyMadeText(m, *g.file, g.fileOffset);
  } else if (const std::optional<MadeText> made = source_.madeText(group, m)) {
    g.file->write(made->bytes);
    pos = {g.fileOffset, made->lineCount, g.fileOffset + made->bytes.size()};
  } else {
    FileSink sink(*g.file);
    MessageWriter writer(sink, g.fileOffset);
    source_.write(m, group.name, writer);
    pos = writer.finish();
  }
  g.fileOffset = pos.next;
  const bool unread = m.readFlag == 0;
  writeCountedLine(messageIndex_, palmtop::messageRecordText(pos.start, pos.lineCount, mark(unread),
                                                             m.summary, m.messageId, groupNumber_));
  g.unread = g.unread || unread;
  ++g.taken;
  reportUnreconcilable(m, group.name);
  ui_.progressAmount(++done_, total_);
  ui_.yield();
}

// The limits are tested before each message, so the one that crosses an offset limit is still
// written whole and the next is refused. What did fit gets a subject record with the count really
// written, even when the result is false.
bool ExportWalk::writeSubject(const PlannedGroup& group, const PlannedSubject& subject,
                              GroupState& g) {
  const std::uint64_t firstRecord = messageIndex_.size();
  const std::uint32_t before = g.taken;
  const bool unreadBefore = g.unread;
  // Cleared so that it gathers this subject's messages alone; the group's earlier value is joined
  // in again below.
  g.unread = false;
  bool fits = true;
  for (const std::uint32_t slot : subject.messages) {
    const PlannedMessage& m = group.message(slot);
    if (g.taken >= kMaxMessagesPerGroup || g.fileOffset > kMaxOffset ||
        messageIndex_.size() > kMaxOffset) {
      fits = false;
      break;
    }
    writeMessage(group, m, g);
  }
  const std::uint32_t count = g.taken - before;
  const bool subjectUnread = g.unread;
  g.unread = unreadBefore || subjectUnread;
  if (count > 0) {
    writeCountedLine(subjectIndex_, palmtop::subjectRecordText(firstRecord, count,
                                                               mark(subjectUnread), subject.key));
    ++g.subjects;
  }
  return fits;
}

// With 1200 gathered and 999 taken it prints 201 messages; a group skipped whole comes here with
// taken 0 and reports its full gathered count.
void ExportWalk::reportLeftOut(const PlannedGroup& group, std::uint64_t taken) {
  if (taken >= group.gathered) return;
  const std::uint64_t left = group.gathered - taken;
  ui_.printLine("   " + std::to_string(left) + (left == 1 ? " message of " : " messages of ") +
                group.name + (left == 1 ? " was" : " were") +
                " not transferred: the palmtop's lists are full.");
}

void ExportWalk::writeGroup(const PlannedGroup& group) {
  const std::uint64_t groupStart = subjectIndex_.size();
  GroupState g;
  if (groupNumber_ < kMaxGroups && !indexesFull() && group.held > 0) {
    // beginGroup comes first because madeWholeGroup answers for the group begun last; the spool is
    // read ahead only when the source does not have every text itself.
    source_.beginGroup(group);
    if (spool_ && !source_.madeWholeGroup()) spool_->preloadGroup(group);
    for (const PlannedSubject& subject : group.subjects) {
      if (g.subjects >= kMaxSubjectsPerGroup || indexesFull()) break;
      if (!writeSubject(group, subject, g)) break;
    }
  }
  // Line and file go together: a group gets both or neither, so the nth line of the group index
  // belongs to message file n.
  if (g.taken > 0) {
    groupIndex_.write(
        palmtop::groupIndexLine(groupStart, g.subjects, mark(g.unread), g.taken, group.name));
    g.file->close();
    messageBytes_ += g.file->size();
  }
  reportLeftOut(group, g.taken);
}

}  // namespace

std::string trimTrailingSpaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::uint64_t writeExportFiles(const ExportPlan& plan, MessageSource& source,
                               const std::string& dir, Ui& ui, TextSpool* spool) {
  ExportWalk walk(dir, source, spool, ui, plan.held());
  for (const PlannedGroup& group : plan.groups()) walk.writeGroup(group);
  return walk.close();
}

std::vector<std::string> splitSubscribedGroups(std::string_view text) {
  std::vector<std::string> out;
  platform::LineReader lines(text);
  while (lines.more()) out.emplace_back(lines.next());
  return out;
}

std::uint64_t writeNewsgroupList(const std::vector<std::string>& groups, const std::string& dir) {
  OutputFile out(platform::joinPath(dir, kNewsgroupList));
  out.write(palmtop::newsgroupListText(groups));
  out.close();
  return out.size();
}

// Measures what lies in dir, whichever run wrote it, and includes the newsgroup list, which the
// byte count of writeExportFiles does not.
std::uint64_t totalExportSize(const std::string& dir) {
  std::uint64_t total = 0;
  for (const auto& name : platform::listFiles(dir, "msg*.msg", true))
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  for (const auto name : {kGroupIndex, kSubjectIndex, kNewsgroupList, kMessageIndex})
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  return total;
}

// Works in tenths of a kilobyte and adds half the divisor before dividing: 256 bytes give (2560 +
// 512) / 1024 = 3, so "0.3".
std::string kilobytesText(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512) / 1024;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace merpsion
