// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of an export's kept messages made ahead of the walk that writes
// the message files: worker threads take the plan's groups in order and make
// each group's texts, in the walk's order, into one buffer; the walk copies
// them into the group's file as it reaches them. A text is the same bytes
// wherever it is made (a message's text does not depend on where its file
// puts it), so the files are the same as the walk alone writes.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "export/gathering.h"
#include "export/worker_crew.h"

namespace merpsion {

class TextMakers {
 public:
  // Starts up to workers threads over plan's groups. The plan and the
  // spool's file (finished) stay as they are while the makers live. The
  // texts of groups after the one the walk is at are held up to aheadBytes.
  TextMakers(const ExportPlan& plan, std::string spoolPath, const GatherOptions& options,
             int workers, std::size_t aheadBytes = 8u << 20);
  ~TextMakers();
  TextMakers(const TextMakers&) = delete;
  TextMakers& operator=(const TextMakers&) = delete;

  // The walk is at group (one of plan.groups()): waits for its texts, with
  // ui yielded while it waits, and lets those of the groups before go.
  // Throws what making them threw.
  void begin(const PlannedGroup& group, Ui& ui);
  // The made text of a message of the group begun, if it was made.
  std::optional<MadeText> text(const PlannedGroup& group, const PlannedMessage& m) const;
  // True when every message of the group begun has its text here.
  bool wholeGroup() const;

 private:
  struct Entry {
    std::uint64_t at = 0;
    std::uint64_t bytes = 0;
    std::uint32_t lineCount = 0;
    bool made = false;
  };
  struct Group {
    bool done = false;
    bool whole = false;
    std::string bytes;
    std::vector<Entry> entries;  // by slot of the group's pool
    std::exception_ptr error;
  };
  void work();
  void make(std::size_t index, Group& out, std::string& spooled);

  const ExportPlan& plan_;
  const std::string spoolPath_;
  const GatherOptions& options_;
  const std::size_t aheadBytes_;

  std::vector<Group> groups_;
  std::size_t next_ = 0;     // the next group a worker takes
  std::size_t current_ = 0;  // the group the walk is at
  std::size_t held_ = 0;     // bytes of the made groups not let go
  WorkerCrew crew_;          // last: stopped and joined first
};

}  // namespace merpsion
