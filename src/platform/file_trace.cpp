// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_trace.h"

#include <atomic>

namespace merpsion::platform {

namespace {

// Passes file events on to the one trace installed for the whole process, if there is one; a scope
// swaps its trace in and puts the previous one back, so nested scopes must end in reverse order.
std::atomic<FileTrace*> installed{nullptr};

}  // namespace

void RecordingFileTrace::record(FileEvent event, const std::string& path) {
  std::lock_guard lock(mutex_);
  records_.push_back({event, path});
}

std::vector<FileEventRecord> RecordingFileTrace::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

FileTraceScope::FileTraceScope(FileTrace& trace) : previous_(installed.exchange(&trace)) {}

FileTraceScope::~FileTraceScope() {
  installed.store(previous_);
}

void traceFileEvent(FileEvent event, const std::string& path) {
  if (FileTrace* trace = installed.load()) trace->record(event, path);
}

}  // namespace merpsion::platform
