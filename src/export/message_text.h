// SPDX-License-Identifier: GPL-3.0-or-later
// The text of one exported message as its group's message file holds it:
// the header lines and the body as counted lines, then a bare CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "export/message_fields.h"

namespace merpsion {

// Where the bytes of a message file go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // One counted line of the text (at most palmtop::kMaxCountedLine bytes):
  // its prefix, the text and CR LF, in one call (a sink with a buffer of its
  // own puts them there with no copy in between).
  virtual void countedLine(std::string_view text) = 0;
  // The counted line of label and the fieldText of field (together at most
  // palmtop::kMaxCountedLine bytes).
  virtual void fieldLine(std::string_view label, std::string_view field) = 0;
};

struct MessagePosition {
  std::uint64_t start = 0;
  std::uint32_t lineCount = 0;
  std::uint64_t next = 0;  // where the next message starts
};

// Writes one message as counted lines while its text comes in. A line longer
// than a counted line can carry is broken into pieces that fit. A message of
// more than 999 lines keeps its first 998 and a line saying how many were
// left out; the lines past the limit are only counted, never held.
class MessageWriter {
 public:
  MessageWriter(ByteSink& out, std::uint64_t offset) : out_(out), start_(offset) {}

  // One line; a CR LF inside it ends a line there (lone CRs and LFs stay).
  void line(std::string_view line);
  // line(wrapText(text, width)), the text read once where no line of it is
  // longer than width (wrap_text.h).
  void wrappedLine(std::string_view text, int width);
  // One line of label and the fieldText of field (no control byte in it).
  void fieldLine(std::string_view label, std::string_view field);
  // Ends the message with the note (when it was cut) and the separator.
  MessagePosition finish();

 private:
  void counted(std::string_view line);
  // One line with no CR LF in it, broken into pieces that fit.
  void pieces(std::string_view line);
  // pieces(line), the usual line (one piece, below the line limit) written
  // straight away.
  void piecesOf(std::string_view line);
  void put(std::string_view line);

  ByteSink& out_;
  std::uint64_t start_;
  std::uint64_t written_ = 0;
  std::uint32_t lines_ = 0;  // every line, written or only counted
  std::string held_;         // the line at the limit: written only when no line follows it
  std::string joined_;       // a field line too long for one counted line
};

// The body line written when a long-message file cannot be read.
inline constexpr std::string_view kUnreadableBody = "[The text of this message could not be read]";

// The most bytes of a long-message file read: what 999 lines of the longest
// counted line hold. Past them the file is not read, so the note of a cut
// message counts the lines up to there.
inline constexpr std::uint64_t kLongMessageReadLimit = 999ull * (65535 + 2);

// Reads a long-message file into out, one line (up to LF, a CR before it
// dropped) a line; a read error ends it with kUnreadableBody. Reads at most
// limit bytes, and holds at most one counted line's worth of it at a time.
void copyLongMessage(std::FILE* file, MessageWriter& out,
                     std::uint64_t limit = kLongMessageReadLimit);

// The long-message file a record's Mes2 names below the store directory,
// read into out; kUnreadableBody when it is not a regular file inside the
// store directory (see platform::openFileInside) or cannot be read. A
// directory the user linked in place of one directly in the store
// directory ("\LONGMSG" leading elsewhere) is the store's own: its files are
// read inside the directory it leads to, and only there.
void writeLongMessage(const std::string& storeDir, std::string_view mes2, MessageWriter& out);

// The long-message files that could not be read since the last
// forgetLongMessageFaults, each counted once whatever number of times its
// text was made, by reason. Any thread may add to them.
struct LongMessageFaults {
  std::size_t missing = 0;    // no such file
  std::size_t notAFile = 0;   // a directory or a device
  std::size_t outside = 0;    // it lies outside the store directory
  std::size_t readError = 0;  // reading it failed
  std::size_t total() const { return missing + notAFile + outside + readError; }
};
void forgetLongMessageFaults();
LongMessageFaults longMessageFaults();
// One progress line that says how many long messages could not be read and
// why; "" when there were none.
std::string longMessageFaultsLine(const LongMessageFaults& faults);

// The subject without one leading "re:" (any case) and one space after it,
// as a view into subject.
std::string_view subjectWithoutReply(std::string_view subject);

// The strings writeMessageText makes a message's header lines in.
struct MessageTextScratch {
  std::string values[text_field::kCount];
};

// Writes the message: its header (palmtop::forEachHeaderLine, filled as
// kMessageFields says, "Newsgroups: " the group), then the body: the
// long-message file when Mes1 begins with "This message was too long for
// the database", else each of Mes1 to Mes6 that is not "-", wrapped at width.
// The header lines are made in scratch, kept by a caller that makes many
// texts on one thread so that each text does not allocate them again.
void writeMessageText(const TextFields& fields, std::string_view group, const std::string& storeDir,
                      int width, MessageWriter& out, MessageTextScratch& scratch);

}  // namespace merpsion
