// SPDX-License-Identifier: GPL-3.0-or-later
// The message files and the index lists of an export: the walk that writes
// them from the plan of the gathering pass, and the newsgroup list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "export/export_file.h"
#include "export/gathering.h"
#include "export/message_text.h"

namespace merpsion {

// Where the walk gets the messages' texts.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Called before the walk writes the messages of group, so that their
  // texts can be read ahead in the store's own order.
  virtual void beginGroup(const PlannedGroup& group) { (void)group; }
  // The text of a message of the group begun last, when it was made ahead.
  virtual std::optional<MadeText> madeText(const PlannedGroup& group, const PlannedMessage& m) {
    (void)group;
    (void)m;
    return std::nullopt;
  }
  // True when madeText has every message of the group begun last.
  virtual bool madeWholeGroup() const { return false; }
  // Writes the text of one planned message of the named group.
  virtual void write(const PlannedMessage& message, const std::string& group,
                     MessageWriter& out) = 0;
};

// A MessageSource made of one function.
class FunctionSource final : public MessageSource {
 public:
  using Function =
      std::function<void(const PlannedMessage&, const std::string& group, MessageWriter&)>;
  explicit FunctionSource(Function f) : f_(std::move(f)) {}
  void write(const PlannedMessage& message, const std::string& group, MessageWriter& out) override {
    f_(message, group, out);
  }

 private:
  Function f_;
};

// The text without its trailing spaces.
std::string trimTrailingSpaces(std::string_view text);

// Writes the message files and the group, subject and message indexes into
// dir from the plan: the texts the gathering pass made from memory or
// spool, the others from source. Groups come in order of
// first appearance, subjects in order of first appearance within the group,
// messages in table order. What passes the palmtop's limits (999 groups, 999
// messages a group, seven-digit offsets) is left out of every file, and one
// progress line per group says how many of its messages were.
// Returns the bytes written into the files.
std::uint64_t writeExportFiles(const ExportPlan& plan, MessageSource& source,
                               const std::string& dir, Ui& ui, TextSpool* spool = nullptr);

// The subscribed groups text split into names: a line ends at LF, a CR right
// before it is dropped, and text after the last LF is a final name.
std::vector<std::string> splitSubscribedGroups(std::string_view text);

// Writes newsgrp.lst into dir: the count, an empty line, "Mail", the names.
// Returns the bytes written.
std::uint64_t writeNewsgroupList(const std::vector<std::string>& groups, const std::string& dir);

// Sum of the sizes of msg*.msg and the four lists in dir; a missing file counts 0.
std::uint64_t totalExportSize(const std::string& dir);

// The size in kilobytes with one decimal, halves rounded up ("12.5").
std::string kilobytesText(std::uint64_t bytes);

}  // namespace merpsion
