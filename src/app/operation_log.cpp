// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/operation_log.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"

namespace merpsion {

namespace {

// Gives the last two decimal digits, so 7 becomes "07" and 123 becomes "23". n must not be
// negative.
std::string twoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::string logTimestamp(const platform::LocalDateTime& t) {
  // The sign is written apart from the digits: -90 minutes gives "-0130".
  const int offset = std::abs(t.utcOffsetMinutes);
  return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " +
         twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) + " " +
         (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + twoDigits(offset % 60);
}

OperationLog::OperationLog(const std::string& programDir, const platform::Clock& clock,
                           bool mayRotate)
    : path_(platform::joinPath(programDir, kLogFile)), clock_(clock), mayRotate_(mayRotate) {}

void OperationLog::write(std::string_view text) {
  std::string line = logTimestamp(clock_.now());
  line.push_back(' ');
  const bool cut = text.size() > kLogEntryLimit;
  for (const char c : text.substr(0, kLogEntryLimit))
    line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  if (cut) line.append("...");
  line.append("\r\n");

  if (mayRotate_) {
    const auto size = platform::fileSize(path_);
    if (size && *size > 0 && *size + line.size() > kLogLimitBytes) {
      // A log that cannot be moved aside is started again rather than let grow.
      // A log is passed over when it cannot be written (the operation goes on), so
      // a log that can be neither moved nor removed stays as it is.
      if (!platform::moveReplacing(path_, path_ + ".1")) (void)platform::removeFile(path_);
    }
  }
  const platform::Result<std::FILE*> f = platform::openFile(path_, "ab");
  if (!f) return;
  // Like a log that cannot be opened, a line that cannot be written is
  // passed over: the operation it tells of goes on.
  (void)platform::writeStream(*f, line.data(), line.size());
  (void)platform::closeStream(*f);
}

}  // namespace merpsion
