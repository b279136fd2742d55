// SPDX-License-Identifier: GPL-3.0-or-later
// The message files and the index lists of an export: the walk that writes
// them from the plan of the gathering pass, and the newsgroup list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "export/gathering.h"
#include "export/message_text.h"
#include "platform/result.h"
#include "store/store.h"

namespace merpsion {

// Where the walk gets the text of each message it writes.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Writes the text of one planned message of the named group; a failure
  // (its record could not be read) stops the walk.
  [[nodiscard]] virtual platform::Status write(const PlannedMessage& message,
                                               const std::string& group, MessageWriter& out) = 0;
};

// A MessageSource made of one function.
class FunctionSource final : public MessageSource {
 public:
  using Function =
      std::function<void(const PlannedMessage&, const std::string& group, MessageWriter&)>;
  explicit FunctionSource(Function f) : f_(std::move(f)) {}
  platform::Status write(const PlannedMessage& message, const std::string& group,
                         MessageWriter& out) override {
    f_(message, group, out);
    return {};
  }

 private:
  Function f_;
};

// The records of messages whose fields were not kept (past the group's
// budget), read again by their record ids.
class RecordFields {
 public:
  virtual ~RecordFields() = default;
  using Use = std::function<void(const TextFields&)>;
  // Calls use with the message's text fields (Present), or gives Absent
  // when its record is gone; a failure is the store's sentence.
  [[nodiscard]] virtual platform::Result<store::RecordPresence> read(const PlannedMessage& message,
                                                                     const Use& use) = 0;
};

// The texts of an export, whichever thread gathered the group: each made
// from the fields kept at gathering, straight into the message file; past
// the budget from the record read again; a record gone since gathering gives
// its Message-ID and kUnreadableBody.
class PlannedTexts final : public MessageSource {
 public:
  PlannedTexts(RecordFields& records, const GatherOptions& options);
  platform::Status write(const PlannedMessage& message, const std::string& group,
                         MessageWriter& out) override;

 private:
  RecordFields& records_;
  const GatherOptions& options_;
  MessageTextScratch scratch_;
};

// The walk that writes the message files and the group, subject and message
// indexes into dir, one group after the other (in the order they are given):
// each group's subjects in order of first appearance within it, their
// messages in table order, their texts from source. What passes the palmtop's limits (999 groups,
// 999 messages a group, seven-digit offsets) is left out of every file, and one line per group says
// how many of its messages were; the walk's lines go to note.
class ExportWalk {
 public:
  using Note = std::function<void(std::string line)>;
  ExportWalk(const std::string& dir, MessageSource& source, Ui& ui, Note note);
  ~ExportWalk();
  ExportWalk(const ExportWalk&) = delete;
  ExportWalk& operator=(const ExportWalk&) = delete;

  // Writes the group's message file and its lines of the indexes; a failure
  // (a file that could not be written, a text that could not be read) is
  // the first one met, and the walk is not to go on.
  [[nodiscard]] platform::Status writeGroup(const PlannedGroup& group);
  // Closes the indexes; the bytes of every file written, or the first
  // failure of the index files.
  [[nodiscard]] platform::Result<std::uint64_t> close();
  // The messages and the groups written so far.
  std::uint64_t messages() const;
  std::uint64_t groups() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The walk over every group of the plan, its lines printed on ui. Gives the
// bytes written into the files, or the first failure (the walk stops there).
[[nodiscard]] platform::Result<std::uint64_t> writeExportFiles(const ExportPlan& plan,
                                                               MessageSource& source,
                                                               const std::string& dir, Ui& ui);

// The text without its trailing spaces.
std::string trimTrailingSpaces(std::string_view text);

// The subscribed groups text split into names: a line ends at LF, a CR right
// before it is dropped, and text after the last LF is a final name.
std::vector<std::string> splitSubscribedGroups(std::string_view text);

// Writes newsgrp.lst into dir: the count, an empty line, "Mail", the names.
// Gives the bytes written, or the file's failure.
[[nodiscard]] platform::Result<std::uint64_t> writeNewsgroupList(
    const std::vector<std::string>& groups, const std::string& dir);

// Sum of the sizes of msg*.msg and the four lists in dir; a missing file counts 0.
std::uint64_t totalExportSize(const std::string& dir);

// The size in kilobytes with one decimal, halves rounded up ("12.5").
std::string kilobytesText(std::uint64_t bytes);

}  // namespace merpsion
