// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/message_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "export/message_date.h"
#include "export/wrap_text.h"
#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/message_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

using palmtop::kMaxCountedLine;
using palmtop::kMaxMessageLines;

constexpr std::string_view kLongMessage = "This message was too long for the database";

}  // namespace

// Only one prefix goes: "Re: Re: x" becomes "Re: x", and "RE:x" becomes "x". A subject of just
// "re:" comes out empty.
std::string_view subjectWithoutReply(std::string_view subject) {
  if (subject.size() >= 3 && (subject[0] == 'r' || subject[0] == 'R') &&
      (subject[1] == 'e' || subject[1] == 'E') && subject[2] == ':') {
    subject.remove_prefix(3);
    if (!subject.empty() && subject[0] == ' ') subject.remove_prefix(1);
  }
  return subject;
}

void MessageWriter::fieldLine(std::string_view label, std::string_view field) {
  const std::size_t n = label.size() + field.size();
  // The direct path needs a line that fits in one piece and stays below the limit once counted.
  // With a limit of 999, at most 997 lines may stand before it; the 999th must go through
  // counted(), which holds it back.
  if (n > kMaxCountedLine || lines_ + 1 >= kMaxMessageLines) {
    // Broken into pieces, or at the line limit: as any other line.
    joined_.assign(label);
    palmtop::appendFieldText(joined_, field);
    line(joined_);
    return;
  }
  ++lines_;
  // Counts the field's own length, so the sink must write one byte for each byte of field;
  // otherwise finish() would give a wrong start for the next message.
  written_ += n + palmtop::kCountedLineOverhead;
  out_.fieldLine(label, field);
}

void MessageWriter::put(std::string_view line) {
  written_ += line.size() + palmtop::kCountedLineOverhead;
  out_.countedLine(line);
}

void MessageWriter::counted(std::string_view line) {
  ++lines_;
  if (lines_ < kMaxMessageLines)
    put(line);
  else if (lines_ == kMaxMessageLines)
    held_.assign(line);
}

void MessageWriter::pieces(std::string_view line) {
  // A line of exactly kMaxCountedLine bytes is one piece with no empty one after it, and an empty
  // line still counts as one line.
  while (line.size() > kMaxCountedLine) {
    counted(line.substr(0, kMaxCountedLine));
    line.remove_prefix(kMaxCountedLine);
  }
  counted(line);
}

inline void MessageWriter::piecesOf(std::string_view line) {
  if (line.size() <= kMaxCountedLine && lines_ + 1 < kMaxMessageLines) {
    ++lines_;
    put(line);
    return;
  }
  pieces(line);
}

void MessageWriter::line(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find("\r\n");
    piecesOf(text.substr(0, end));
    // What follows the last CR LF is a line too, even when empty: "a" and a CR LF give "a" and an
    // empty line, and an empty text gives one empty line.
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 2);
  }
}

void MessageWriter::wrappedLine(std::string_view text, int width) {
  if (width < 1) return line(text);
  const auto w = static_cast<std::size_t>(width);
  // The text goes from LF to LF. Up to the first stretch that the wrap
  // breaks, the lines are the text's own: each one that a CR LF ends is
  // written as it is found, and from that stretch on (its line's start is
  // just after an LF, where the wrap starts afresh) the rest is wrapped.
  const char* const data = text.data();
  std::size_t from = 0;       // where the stretch being looked at starts
  std::size_t lineStart = 0;  // where the line being read starts
  for (;;) {
    const void* lf = std::memchr(data + from, '\n', text.size() - from);
    if (!lf) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    // The stretch is measured with its LF, and w + 2 leaves room for a CR LF: at width 80, 80
    // bytes and a CR LF make 82 and pass, 83 do not. The wrap begins at lineStart, not from, since
    // lone LFs may lie between the two in a line not yet written.
    if (at - from + 1 > w + 2) {
      line(wrapText(text.substr(lineStart), width));
      return;
    }
    // A lone LF leaves lineStart alone and so stays inside the line. Testing at > lineStart first
    // keeps data[at - 1] from reaching before the text when it begins with an LF.
    if (at > lineStart && data[at - 1] == '\r') {
      piecesOf(text.substr(lineStart, at - 1 - lineStart));
      lineStart = at + 1;
    }
    from = at + 1;
  }
  // No CR LF is left: every LF after lineStart stood alone.
  piecesOf(text.substr(lineStart));
}

MessagePosition MessageWriter::finish() {
  MessagePosition pos;
  pos.start = start_;
  // Exactly 999 lines need no note, so the held one goes out. With 1000, 998 are already written
  // and the note says 1000 - 998 = 2 more lines, the held one among them; lineCount is then 999,
  // the note included. put() leaves lines_ alone, so both figures stay right.
  if (lines_ == kMaxMessageLines) put(held_);
  if (lines_ > kMaxMessageLines) {
    std::string note(1, '[');
    note += std::to_string(lines_ - (kMaxMessageLines - 1));
    note += " more lines not transferred]";
    put(note);
  }
  pos.lineCount = std::min(lines_, kMaxMessageLines);
  out_.write("\r\n");
  // The separator goes straight to the sink and is not in written_, hence the 2.
  pos.next = start_ + written_ + 2;
  return pos;
}

void copyLongMessage(std::FILE* file, MessageWriter& out, std::uint64_t limit) {
  // A line never needs more than one counted line and the two bytes that
  // may be its CR and the start of its next piece.
  std::string line;
  bool inLine = false;
  char block[1 << 16];
  std::uint64_t total = 0;
  while (total < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, limit - total));
    const std::size_t got = std::fread(block, 1, want, file);
    if (got == 0) break;
    total += got;
    std::string_view rest(block, got);
    while (!rest.empty()) {
      const void* lf = std::memchr(rest.data(), '\n', rest.size());
      const std::size_t n =
          lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) : rest.size();
      std::string_view piece = rest.substr(0, n);
      while (!piece.empty()) {
        const std::size_t room = kMaxCountedLine + 2 - line.size();
        line.append(piece.substr(0, room));
        piece.remove_prefix(std::min(room, piece.size()));
        inLine = true;
        // A full piece is written only when two more bytes have come. A line of exactly
        // kMaxCountedLine bytes and its CR reaches just one byte beyond, so the CR is dropped
        // below and it stays one line; cutting sooner would leave an empty line after it.
        if (line.size() == kMaxCountedLine + 2) {
          out.line(std::string_view(line).substr(0, kMaxCountedLine));
          line.erase(0, kMaxCountedLine);
        }
      }
      if (!lf) break;
      // The CR is looked for in line, not in the block, since a read may end between CR and LF;
      // the next block then starts with the LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.line(line);
      line.clear();
      inLine = false;
      rest.remove_prefix(n + 1);
    }
  }
  // A last line without an LF is still written, while a file that ends in an LF gets no empty line
  // after it.
  if (inLine) out.line(line);
  if (std::ferror(file)) out.line(kUnreadableBody);
}

namespace {

enum class LongFault { Missing, NotAFile, Outside, ReadError };

std::mutex faultsMutex;
std::map<std::string, LongFault, std::less<>> faultsByName;

void noteFault(std::string_view mes2, LongFault fault) {
  const std::lock_guard<std::mutex> lock(faultsMutex);
  // The first reason noted for a name stays, so making the same text again adds nothing to the
  // counts.
  faultsByName.try_emplace(std::string(mes2), fault);
}

// The file below dir that a relative path names when its first part is a
// symbolic link to a directory, confined to where the link leads; nullptr
// otherwise.
std::FILE* openThroughLinkedDirectory(const std::string& dir, const std::string& relative) {
  // With "/LONGMSG/12.TXT", from is 1 and end is 8: "LONGMSG" is the entry that must be a link,
  // and "/12.TXT" is opened inside the directory it leads to.
  std::size_t from = 0;
  while (from < relative.size() && platform::isSeparator(relative[from])) ++from;
  std::size_t end = from;
  while (end < relative.size() && !platform::isSeparator(relative[end])) ++end;
  if (end == from || end == relative.size()) return nullptr;
  const std::string_view first = std::string_view(relative).substr(from, end - from);
  if (first == "." || first == "..") return nullptr;
  const std::string linked = platform::joinPath(dir, first);
  if (!platform::isSymbolicLink(linked) || !platform::isDirectory(linked)) return nullptr;
  return platform::openFileInside(linked, std::string_view(relative).substr(end));
}

}  // namespace

void writeLongMessage(const std::string& storeDir, std::string_view mes2, MessageWriter& out) {
  const std::string relative = platform::fromStorePath(mes2);
  std::FILE* file = platform::openFileInside(storeDir, relative);
  if (!file) file = openThroughLinkedDirectory(storeDir, relative);
  if (!file) {
    // Looked up only for the reason: no entry counts as missing, a regular file as outside, and
    // whatever else is there as not a file.
    const platform::EntryKind kind = platform::entryKind(storeDir + relative);
    noteFault(mes2, kind == platform::EntryKind::None   ? LongFault::Missing
                    : kind == platform::EntryKind::File ? LongFault::Outside
                                                        : LongFault::NotAFile);
    out.line(kUnreadableBody);
    return;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // read a block at a time already
  copyLongMessage(file, out);
  // copyLongMessage has already written the replacement line, so only the fault is noted here,
  // before fclose ends the stream and its error flag.
  if (std::ferror(file)) noteFault(mes2, LongFault::ReadError);
  std::fclose(file);
}

void forgetLongMessageFaults() {
  const std::lock_guard<std::mutex> lock(faultsMutex);
  faultsByName.clear();
}

LongMessageFaults longMessageFaults() {
  const std::lock_guard<std::mutex> lock(faultsMutex);
  LongMessageFaults faults;
  for (const auto& [name, fault] : faultsByName) {
    switch (fault) {
      case LongFault::Missing:
        ++faults.missing;
        break;
      case LongFault::NotAFile:
        ++faults.notAFile;
        break;
      case LongFault::Outside:
        ++faults.outside;
        break;
      case LongFault::ReadError:
        ++faults.readError;
        break;
    }
  }
  return faults;
}

std::string longMessageFaultsLine(const LongMessageFaults& faults) {
  if (faults.total() == 0) return {};
  std::string why;
  const auto add = [&why](std::size_t n, const char* reason) {
    if (n == 0) return;
    if (!why.empty()) why += ", ";
    why += std::to_string(n) + " " + reason;
  };
  add(faults.missing, faults.missing == 1 ? "is missing" : "are missing");
  add(faults.notAFile, faults.notAFile == 1 ? "is not a file" : "are not files");
  add(faults.outside,
      faults.outside == 1 ? "lies outside the store directory" : "lie outside the store directory");
  add(faults.readError, "could not be read to the end");
  return "   " + std::to_string(faults.total()) +
         (faults.total() == 1 ? " long message" : " long messages") + " could not be read (" + why +
         "); the palmtop shows \"" + std::string(kUnreadableBody) + "\" in " +
         (faults.total() == 1 ? "its place." : "their place.");
}

namespace fields {

std::string_view subjectValue(std::string_view subject, std::string&) {
  return subjectWithoutReply(subject);
}

std::string_view dateLineValue(std::string_view date, std::string& scratch) {
  // The string may still hold the last message's date, and appendDateLine adds to its end. The
  // view returned is good until scratch next changes.
  scratch.clear();
  appendDateLine(scratch, date);
  return scratch;
}

std::string_view asItIs(std::string_view field, std::string&) {
  return field;
}

}  // namespace fields

std::vector<std::string_view> fieldNames(bool ofIndex) {
  std::vector<std::string_view> names;
  for (const MessageField& f : kMessageFields)
    if (ofIndex ? f.index : f.text) names.push_back(f.name);
  return names;
}

std::size_t keptSize(const TextFields& fields) {
  std::size_t n = 4 * fields.size();
  for (const std::string_view f : fields) n += f.size();
  return n;
}

void appendKept(std::string& out, const TextFields& fields) {
  // Sized once, then filled in place.
  const std::size_t from = out.size();
  out.resize(from + keptSize(fields));
  char* at = out.data() + from;
  for (const std::string_view f : fields) {
    const auto v = static_cast<std::uint32_t>(f.size());
    std::memcpy(at, &v, 4);
    at += 4;
  }
  for (const std::string_view f : fields) {
    // An empty view may have a null data(), which memcpy must not be given even for 0 bytes.
    if (!f.empty()) std::memcpy(at, f.data(), f.size());
    at += f.size();
  }
}

// kept must begin where appendKept began writing, as the lengths are taken as they stand. With ten
// fields the texts start at 40, so lengths 5 and 3 put the second field at 45 and the third at 48.
TextFields keptFields(std::string_view kept) {
  TextFields fields;
  std::size_t at = 4 * fields.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint32_t n = 0;
    std::memcpy(&n, kept.data() + 4 * i, 4);
    fields[i] = std::string_view(kept.data() + at, n);
    at += n;
  }
  return fields;
}

void writeMessageText(const TextFields& fields, std::string_view group, const std::string& storeDir,
                      int width, MessageWriter& out, MessageTextScratch& scratch) {
  // The six header lines, a control byte inside a field written as a space.
  palmtop::MessageHeader h;
  h.group = group;
  int n = 0;
  for (const MessageField& f : kMessageFields) {
    if (!f.text) continue;
    // n counts the body pieces too, to match the numbering of fields. Each value has its own
    // scratch string because h keeps views into them until the header lines are written; a shared
    // one would be overwritten.
    if (f.header) h.*f.header = f.value(fields[static_cast<std::size_t>(n)], scratch.values[n]);
    ++n;
  }
  palmtop::forEachHeaderLine(
      h, [&out](std::string_view label, std::string_view field) { out.fieldLine(label, field); });
  const std::string_view* body = fields.data() + text_field::kMes1;
  if (body[0].substr(0, kLongMessage.size()) == kLongMessage) {
    writeLongMessage(storeDir, body[1], out);
    return;
  }
  for (int p = 0; p < text_field::kBodyPieces; ++p) {
    const std::string_view piece = body[p];
    // Only "-" is skipped: an empty piece still gives an empty line, and each piece starts a new
    // line.
    if (piece == "-") continue;
    out.wrappedLine(piece, width);
  }
}

}  // namespace merpsion
