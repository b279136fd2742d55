#include "export/export_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "export/counted_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

namespace {

constexpr std::string_view kGroupIndex = "grouplst.lst";
constexpr std::string_view kSubjectIndex = "groups.lst";
constexpr std::string_view kMessageIndex = "subjects.lst";
constexpr std::string_view kNewsgroupList = "newsgrp.lst";

// "0000000", "000" and "@@@" fields.
std::string digits(std::uint64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(value));
  return buf;
}
std::string countField(std::uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3llu", static_cast<unsigned long long>(value));
  return buf;
}

// Fixed part of a message record: 13 characters before the summary, 3 + 3
// around the message ID and 3 for the group number.
constexpr std::size_t kMessageRecordFixed = 13 + 3 + 3 + 3;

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

std::string paddedKey(const std::string& key) {
  std::string out = key.substr(0, kThreadKeyWidth);
  out.resize(kThreadKeyWidth, ' ');
  return out;
}

}  // namespace

std::string trimTrailingSpaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string tableNameFromGroup(std::string_view group) {
  std::string out(group);
  for (char& c : out)
    if (c == '.') c = ':';
  return out;
}

MessagePosition appendMessage(const GatheredMessage& message, InputFile& temp,
                              OutputFile& messageFile, std::uint64_t offset) {
  MessagePosition pos;
  pos.start = offset;
  std::uint64_t written = 0;
  const auto put = [&](std::string_view line) {
    const std::size_t n = line.size();
    const char prefix[5] = {'@', static_cast<char>((n >> 16) & 0xff),
                            static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff), ' '};
    messageFile.write(std::string_view(prefix, 5));
    messageFile.write(line);
    messageFile.write("\r\n");
    written += n + 7;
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
        std::string record = digits(pos.start, 7) + " " + digits(pos.lineCount, 3) + " " +
                             (unread ? "*" : " ") + summary + "$%&" + m.messageId + "%&$" +
                             digits(groupNumber, 3);
        messageIndex.write(encodeCountedLine(record));
        ++count;
        ++taken;
        ui.yield();
      }
      if (count > 0) {
        const std::string record = digits(firstRecord, 7) + " " + digits(count, 3) + " " +
                                   (subjectUnread ? "*" : " ") + countField(count) + " " +
                                   paddedKey(table.rows[subject.firstRow].threadKey);
        subjectIndex.write(encodeCountedLine(record));
        ++subjects;
        groupUnread = groupUnread || subjectUnread;
      }
      if (stopped) break;
    }

    if (taken > 0) {
      groupIndex.write(digits(groupStart, 7) + " " + digits(subjects, 3) + " " +
                       (groupUnread ? "*" : " ") + countField(taken) + " " + name + "\r\n");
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
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    out.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

void writeNewsgroupList(const std::vector<std::string>& groups, const std::string& dir) {
  OutputFile out(platform::joinPath(dir, kNewsgroupList));
  out.write(std::to_string(groups.size()) + "\r\n\r\nMail\r\n");
  for (const auto& g : groups) out.write(g + "\r\n");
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
