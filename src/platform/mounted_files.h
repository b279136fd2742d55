// SPDX-License-Identifier: GPL-3.0-or-later
// File operations on a directory that another program serves (a palmtop's
// drive mounted by plpfuse), each giving the system's own error: the caller
// tells a palmtop that went away from a full drive or a missing file by it.
// Sizes are read past every cache, so that a file cut short on the far side
// is seen as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace merpsion::platform {

struct MountedEntry {
  std::string name;
  bool directory = false;
};

// Each step gives a failure whose reason is the system's own text, in lower
// case ("no medium found"), for the caller to put into its sentence with
// the path, and whose code() is the system's error: the kind the caller
// tells apart.

// The entries of dir (without "." and ".."), in the order the system gives;
// directory is what the listing says, which freshSize can confirm.
[[nodiscard]] Result<std::vector<MountedEntry>> listMounted(const std::string& dir);

// What freshSize finds at a path.
struct MountedSize {
  std::uint64_t bytes = 0;
  bool directory = false;
};

// The size of the file at path as the far side holds it now, and whether it
// is a directory (a server may tell that wrongly in its listing: plpfuse
// does for the drives).
[[nodiscard]] Result<MountedSize> freshSize(const std::string& path);

// Copies the file at from to to (created anew, replacing one there), in
// pieces; progress is told the bytes copied so far after each piece and
// returns false to stop the copy (which then fails with operation_canceled
// and leaves to part-written). to is flushed and closed before success.
[[nodiscard]] Status copyMounted(const std::string& from, const std::string& to,
                                 const std::function<bool(std::uint64_t)>& progress);

[[nodiscard]] Status removeMounted(const std::string& path);
// Renames from to to; to must not exist.
[[nodiscard]] Status renameMounted(const std::string& from, const std::string& to);
[[nodiscard]] Status makeMountedDirectory(const std::string& path);
// Removes a directory and the files in it.
[[nodiscard]] Status removeMountedDirectory(const std::string& path);

// The bytes free for files on the file system that holds path.
[[nodiscard]] Result<std::uint64_t> freeSpaceAt(const std::string& path);

// The failure for a system error: its text (errorText) as the reason, the
// error as its code.
[[nodiscard]] Status systemFailure(std::error_code error);

// True for a failure of a device that is not there: no medium, no such
// device, not connected.
bool isNotConnected(const Status& failure);
// True for a full device.
bool isNoSpace(const Status& failure);
// The system's text for an error, in lower case ("no medium found").
std::string errorText(std::error_code error);

// An exclusive lock on a directory, released when this is destroyed or the
// process ends; only processes of this machine see it.
class DirectoryLock {
 public:
  enum class Attempt { Taken, HeldElsewhere };
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Tries once, without waiting; a failure is the system's (see above).
  [[nodiscard]] Result<Attempt> tryLock(const std::string& dir);

 private:
  int fd_ = -1;
};

// The same file work as a whole, behind an interface: done in this process,
// or handed to a child process (the mount worker) so that a palmtop that
// stops answering holds only the child. A FUSE server that has taken a
// request and never answers keeps the calling thread in a wait that no
// signal ends; in a child, that thread is not one of this process's, and
// this process can still end.
class MountedFiles {
 public:
  virtual ~MountedFiles() = default;
  [[nodiscard]] virtual Result<std::vector<MountedEntry>> list(const std::string& dir) = 0;
  [[nodiscard]] virtual Result<MountedSize> size(const std::string& path) = 0;
  [[nodiscard]] virtual Status copy(const std::string& from, const std::string& to,
                                    const std::function<bool(std::uint64_t)>& progress) = 0;
  [[nodiscard]] virtual Status remove(const std::string& path) = 0;
  [[nodiscard]] virtual Status rename(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual Status makeDirectory(const std::string& path) = 0;
  [[nodiscard]] virtual Status removeDirectory(const std::string& path) = 0;
  [[nodiscard]] virtual Result<std::uint64_t> freeSpace(const std::string& path) = 0;
  // Takes the lock of a directory (DirectoryLock), kept as long as this
  // object lives.
  [[nodiscard]] virtual Result<DirectoryLock::Attempt> lock(const std::string& dir) = 0;
};

// The work done in this process, on the calling thread.
std::unique_ptr<MountedFiles> mountedFilesHere();

// The work done by the mount worker program, started now with args: it
// keeps no descriptor of this process but its standard input and output
// (the requests and answers), and ends with this process unless it is held
// by the mount (on Linux with the thread that started it: start it on a
// thread that lives as long as the object). A worker that ends, or answers
// cut short or damaged, fails the request with protocol_error ("protocol
// error"), never a success; a failure the worker met comes back with its
// system error as the code, sent across by number; after that, and after a copy stopped by its
// progress, the worker is ended and every later request fails alike. A
// failure is a sentence naming the worker and the reason; where the system
// has no such worker (Windows: there the work stays in this process, on the
// link's thread) the worker given is null.
[[nodiscard]] Result<std::unique_ptr<MountedFiles>> startMountWorker(
    const std::string& program, const std::vector<std::string>& args);

// Serves the requests of startMountWorker read from in, answering on out,
// until in ends; the mount worker program's whole work. Returns 0 at the
// end of the requests, 2 on a damaged one.
int serveMountRequests(int in, int out);

// The messages between them: fields, each as its length in decimal, ':',
// its bytes and ','; a message ends with a line end. A message is at most
// kMaxMountMessage bytes.
inline constexpr std::size_t kMaxMountMessage = 1 << 24;
std::string encodeMountMessage(const std::vector<std::string>& fields);
enum class MountMessage { Complete, Incomplete, Damaged };
// Reads one message from the start of data: Complete sets fields and used
// (the bytes it took); Incomplete wants more bytes; Damaged is not one.
MountMessage decodeMountMessage(std::string_view data, std::vector<std::string>& fields,
                                std::size_t& used);

namespace detail {
// The worker's reads and writes on its standard input and output: bytes
// read (0 at the end, -1 on a failure); false when not all were written.
long readSome(int fd, char* data, std::size_t size);
bool writeAll(int fd, std::string_view data);
}  // namespace detail

}  // namespace merpsion::platform
