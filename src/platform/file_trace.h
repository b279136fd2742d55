// SPDX-License-Identifier: GPL-3.0-or-later
// A record, in order, of the changes the file helpers of files.h make: which
// file was written, flushed, renamed or removed before which. Tests install
// one to check that what must survive a power cut reaches the disk before
// what it stands for goes (a reply flushed before its palmtop copy is
// deleted). With no trace installed nothing is recorded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace merpsion::platform {

enum class FileEvent { Write, Flush, FlushDirectory, Rename, Remove };

// What is recorded: the event and the path it concerns (for a rename, the
// new name).
struct FileEventRecord {
  FileEvent event;
  std::string path;
  bool operator==(const FileEventRecord&) const = default;
};

class FileTrace {
 public:
  virtual ~FileTrace() = default;
  virtual void record(FileEvent event, const std::string& path) = 0;
};

// A trace that keeps every record (from any thread).
class RecordingFileTrace final : public FileTrace {
 public:
  void record(FileEvent event, const std::string& path) override;
  std::vector<FileEventRecord> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FileEventRecord> records_;
};

// Installs trace for the life of the scope; the previous one comes back
// after it.
class FileTraceScope {
 public:
  explicit FileTraceScope(FileTrace& trace);
  ~FileTraceScope();
  FileTraceScope(const FileTraceScope&) = delete;
  FileTraceScope& operator=(const FileTraceScope&) = delete;

 private:
  FileTrace* previous_;
};

// Tells the installed trace, if any (the file helpers call it).
void traceFileEvent(FileEvent event, const std::string& path);

}  // namespace merpsion::platform
