// The message files and the index lists of an export: the walk that writes
// them from the gathered table, and the newsgroup list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/gathered_message.h"
#include "app/ui.h"
#include "export/export_file.h"

namespace merpsion {

struct MessagePosition {
  std::uint64_t start = 0;
  std::uint32_t lineCount = 0;
  std::uint64_t next = 0;  // where the next message starts
};

// Copies the message's text from the temporary file into the open message
// file as counted lines and a bare CR LF. A message of more than 999 lines
// keeps its first 998 and a line saying how many were left out. A text that
// cannot be read gives the message one line saying so, so the index still
// matches the file.
MessagePosition appendMessage(const GatheredMessage& message, InputFile& temp,
                              OutputFile& messageFile, std::uint64_t offset);

// The text without its trailing spaces.
std::string trimTrailingSpaces(std::string_view text);

// Writes the message files and the group, subject and message indexes into
// dir from the gathered table, and deletes the table's temporary file. Groups
// come in order of first appearance, subjects (keys compared without regard to
// letter case) in order of first appearance within the group, messages in
// table order. What passes the palmtop's limits is left out of every file, and
// one progress line per group says how many of its messages were.
void writeExportFiles(const GatheredTable& table, const std::string& dir, Ui& ui);

// The subscribed groups text split into names: a line ends at LF, a CR right
// before it is dropped, and text after the last LF is a final name.
std::vector<std::string> splitSubscribedGroups(std::string_view text);

// Writes newsgrp.lst into dir: the count, an empty line, "Mail", the names.
void writeNewsgroupList(const std::vector<std::string>& groups, const std::string& dir);

// Sum of the sizes of msg*.msg and the four lists in dir; a missing file counts 0.
std::uint64_t totalExportSize(const std::string& dir);

// The size in kilobytes with one decimal, halves rounded up ("12.5").
std::string kilobytesText(std::uint64_t bytes);

}  // namespace merpsion
