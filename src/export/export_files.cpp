#include "export/export_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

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

using palmtop::encodeCountedLine;
using palmtop::kMaxCountedLine;
using palmtop::kMaxGroups;
using palmtop::kMaxMessageLines;
using palmtop::kMaxMessagesPerGroup;
using palmtop::kMaxOffset;
using palmtop::kMaxSubjectsPerGroup;
using palmtop::kMessageRecordFixed;
using palmtop::numberedFileName;

constexpr std::string_view kGroupIndex = palmtop::kGroupIndexName;
constexpr std::string_view kSubjectIndex = palmtop::kSubjectIndexName;
constexpr std::string_view kMessageIndex = palmtop::kMessageIndexName;
constexpr std::string_view kNewsgroupList = palmtop::kNewsgroupListName;

char mark(bool unread) {
  return unread ? palmtop::kUnreadMark : palmtop::kReadMark;
}

struct Subject {
  std::uint32_t firstRow;  // index into the rows: its key is the one shown
  std::vector<std::uint32_t> rows;
};

struct Group {
  std::vector<Subject> subjects;
  std::uint32_t messages = 0;
};

// One pass over the table: groups by name, subjects by case-folded key, both
// in order of first appearance.
std::vector<Group> arrange(const GatheredTable& table) {
  std::vector<Group> groups(table.groups.size());
  std::vector<std::unordered_map<std::string, std::uint32_t>> keys(table.groups.size());
  for (std::uint32_t i = 0; i < table.rows.size(); ++i) {
    const GatheredMessage& m = table.rows[i];
    Group& g = groups[m.group];
    const auto [it, added] = keys[m.group].try_emplace(
        platform::foldCase(m.threadKey), static_cast<std::uint32_t>(g.subjects.size()));
    if (added) g.subjects.push_back({i, {}});
    g.subjects[it->second].rows.push_back(i);
    ++g.messages;
  }
  return groups;
}

}  // namespace

std::string trimTrailingSpaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

MessagePosition appendMessage(const GatheredMessage& message, InputFile& temp,
                              OutputFile& messageFile, std::uint64_t offset) {
  MessagePosition pos;
  pos.start = offset;
  std::uint64_t written = 0;
  const auto put = [&](std::string_view line) {
    const std::size_t n = line.size();
    const auto prefix = palmtop::countedLinePrefix(n);
    messageFile.write(std::string_view(prefix.data(), prefix.size()));
    messageFile.write(line);
    messageFile.write("\r\n");
    written += n + palmtop::kCountedLineOverhead;
    ++pos.lineCount;
  };
  const bool cut = message.lineCount > kMaxMessageLines;
  std::uint32_t lines = 0;
  // The text is read a block at a time; a line never passes kMaxCountedLine,
  // so what is carried from one block to the next stays small.
  constexpr std::size_t kBlock = 1 << 16;
  std::string buffer;
  std::uint64_t left = message.tempBytes;
  bool readable = temp.seek(message.tempOffset);
  std::size_t from = 0;
  while (readable && left > 0) {
    buffer.erase(0, from);
    from = 0;
    const std::size_t have = buffer.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
    buffer.resize(have + want);
    const std::size_t got = temp.read(buffer.data() + have, want);
    buffer.resize(have + got);
    if (got == 0) readable = false;
    left -= got;
    for (;;) {
      const std::size_t end = buffer.find("\r\n", from);
      if (end == std::string::npos) break;
      ++lines;
      if (!cut || lines < kMaxMessageLines) put(std::string_view(buffer).substr(from, end - from));
      from = end + 2;
    }
  }
  if (cut && lines >= kMaxMessageLines) {
    std::string note(1, '[');
    note += std::to_string(lines - (kMaxMessageLines - 1));
    note += " more lines not transferred]";
    put(note);
  }
  if (pos.lineCount == 0 && message.tempBytes > 0)
    put("[The text of this message could not be read]");
  messageFile.write("\r\n");
  pos.next = offset + written + 2;
  return pos;
}

void writeExportFiles(const GatheredTable& table, const std::string& dir, Ui& ui) {
  OutputFile groupIndex(platform::joinPath(dir, kGroupIndex));
  OutputFile subjectIndex(platform::joinPath(dir, kSubjectIndex));
  OutputFile messageIndex(platform::joinPath(dir, kMessageIndex));
  const std::vector<Group> groups = arrange(table);
  InputFile temp(table.tempFile);

  std::uint32_t groupNumber = 0;
  for (std::uint32_t gi = 0; gi < groups.size(); ++gi) {
    const Group& group = groups[gi];
    const std::string& name = table.groups[gi];
    const std::uint64_t groupStart = subjectIndex.size();
    std::unique_ptr<OutputFile> messageFile;
    std::uint64_t fileOffset = 0;
    std::uint32_t subjects = 0, taken = 0;
    bool groupUnread = false;
    bool stopped = groupNumber >= kMaxGroups;

    for (const Subject& subject : group.subjects) {
      if (stopped || subjects >= kMaxSubjectsPerGroup || subjectIndex.size() > kMaxOffset) {
        stopped = true;
        break;
      }
      const std::uint64_t firstRecord = messageIndex.size();
      std::uint32_t count = 0;
      bool subjectUnread = false;
      for (const std::uint32_t r : subject.rows) {
        const GatheredMessage& m = table.rows[r];
        if (taken >= kMaxMessagesPerGroup || fileOffset > kMaxOffset ||
            messageIndex.size() > kMaxOffset) {
          stopped = true;
          break;
        }
        std::string summary = name == "Mail" ? trimTrailingSpaces(m.summary) : m.summary;
        if (kMessageRecordFixed + m.messageId.size() > kMaxCountedLine) continue;
        if (kMessageRecordFixed + m.messageId.size() + summary.size() > kMaxCountedLine)
          summary.resize(kMaxCountedLine - kMessageRecordFixed - m.messageId.size());
        if (!messageFile) {
          ++groupNumber;
          messageFile = std::make_unique<OutputFile>(
              platform::joinPath(dir, numberedFileName(groupNumber, ".msg")));
        }
        const MessagePosition pos = appendMessage(m, temp, *messageFile, fileOffset);
        fileOffset = pos.next;
        const bool unread = m.readFlag == 0;
        subjectUnread = subjectUnread || unread;
        messageIndex.write(encodeCountedLine(palmtop::messageRecordText(
            pos.start, pos.lineCount, mark(unread), summary, m.messageId, groupNumber)));
        ++count;
        ++taken;
        ui.yield();
      }
      if (count > 0) {
        subjectIndex.write(encodeCountedLine(palmtop::subjectRecordText(
            firstRecord, count, mark(subjectUnread), table.rows[subject.firstRow].threadKey)));
        ++subjects;
        groupUnread = groupUnread || subjectUnread;
      }
      if (stopped) break;
    }

    if (taken > 0) {
      groupIndex.write(
          palmtop::groupIndexLine(groupStart, subjects, mark(groupUnread), taken, name));
      messageFile->close();
    }
    if (taken < group.messages) {
      const std::size_t left = group.messages - taken;
      ui.printLine("   " + std::to_string(left) + (left == 1 ? " message of " : " messages of ") +
                   name + (left == 1 ? " was" : " were") +
                   " not transferred: the palmtop's lists are full.");
    }
  }
  groupIndex.close();
  subjectIndex.close();
  messageIndex.close();
  if (!table.tempFile.empty()) platform::removeFile(table.tempFile);
}

std::vector<std::string> splitSubscribedGroups(std::string_view text) {
  std::vector<std::string> out;
  platform::LineReader lines(text);
  while (lines.more()) out.emplace_back(lines.next());
  return out;
}

void writeNewsgroupList(const std::vector<std::string>& groups, const std::string& dir) {
  OutputFile out(platform::joinPath(dir, kNewsgroupList));
  out.write(palmtop::newsgroupListText(groups));
  out.close();
}

std::uint64_t totalExportSize(const std::string& dir) {
  std::uint64_t total = 0;
  for (const auto& name : platform::listFiles(dir, "msg*.msg", true))
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  for (const auto name : {kGroupIndex, kSubjectIndex, kNewsgroupList, kMessageIndex})
    total += platform::fileSize(platform::joinPath(dir, name)).value_or(0);
  return total;
}

std::string kilobytesText(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512) / 1024;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace merpsion
