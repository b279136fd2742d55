// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion.log in the program directory: what every operation printed and
// showed, one timestamped entry a line, so that a user can show what
// happened. Kept below 1 MB: when the next entry would take it past, the log
// becomes merpsion.log.1 (replacing the older one) and a new log begins. A log
// that cannot be written is passed over; it never stops an operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace merpsion {

inline constexpr std::string_view kLogFile = "merpsion.log";
inline constexpr std::uint64_t kLogLimitBytes = 1024 * 1024;
// An entry longer than this is cut, with "..." at its end.
inline constexpr std::size_t kLogEntryLimit = 4000;

class OperationLog {
 public:
  // mayRotate: only the process that holds the program directory moves the
  // log aside, so that two processes never rotate it at once.
  OperationLog(const std::string& programDir, const platform::Clock& clock, bool mayRotate);

  // Appends "YYYY-MM-DD HH:MM:SS +ZZZZ TEXT" and CR LF; a CR or LF inside
  // text becomes a space, so that every entry stays one line.
  void write(std::string_view text);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  const platform::Clock& clock_;
  bool mayRotate_;
};

// "2026-12-22 10:42:01 +0100"
std::string logTimestamp(const platform::LocalDateTime& t);

}  // namespace merpsion
