// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include "platform/file_trace.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace merpsion::platform {

namespace {

// Leaves the reason of a failed std::filesystem call in errno, which those
// calls do not set on every system, so that lastErrorReason() names it.
void keepReason(const std::error_code& ec) {
  // Codes with no generic counterpart become EIO, since their own numbers would mean something
  // else as errno.
  const std::error_condition condition = ec.default_error_condition();
  errno = condition.category() == std::generic_category() ? condition.value() : EIO;
}

}  // namespace

// Links are followed, so a link to a regular file counts as File. A path that cannot be examined,
// for lack of permission for instance, gives None just like a missing one.
EntryKind entryKind(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(nativePath(path), ec);
  if (ec || st.type() == fs::file_type::not_found) return EntryKind::None;
  if (st.type() == fs::file_type::regular) return EntryKind::File;
  if (st.type() == fs::file_type::directory) return EntryKind::Directory;
  return EntryKind::Other;
}

// Files are flushed before the directory that names them, and the first failure ends the work.
// Subdirectories are not entered.
Status flushDirectoryAndFiles(const std::string& dir) {
  const Result<std::vector<std::string>> names = listFiles(dir, "*", false);
  if (!names)
    return failure("The directory " + dir + " could not be flushed to the disk: " + names.reason() +
                   ".");
  for (const std::string& name : *names)
    if (Status flushed = flushFile(joinPath(dir, name)); !flushed) return flushed;
  return flushDirectory(dir);
}

bool isSymbolicLink(const std::string& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  return !ec && st.type() == fs::file_type::symlink;
}

bool isRegularFile(const std::string& path) {
  return entryKind(path) == EntryKind::File;
}
bool isDirectory(const std::string& path) {
  return entryKind(path) == EntryKind::Directory;
}

Result<std::uint64_t> fileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(nativePath(path), ec);
  if (ec) {
    keepReason(ec);
    return failure(lastErrorReason());
  }
  return std::uint64_t{size};
}

// After a mismatch the last star takes one character more and matching resumes behind it. For
// "*ab" and "aab", the star first takes nothing, "a" matches and "b" fails against the second "a";
// the star then takes one "a" and "ab" fits. Earlier stars need no retry, as the last one can take
// up whatever they would.
bool matchWildcard(std::string_view pattern, std::string_view name, bool fold) {
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto same = [fold](char a, char b) { return fold ? foldCase(a) == foldCase(b) : a == b; };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means the name was too short: "a?" against "a" stops at 1 of 2.
  return p == pattern.size();
}

// A missing directory gives an empty list, not a failure. Other errors, even midway, give a
// failure rather than a partial list.
Result<std::vector<std::string>> listFiles(const std::string& dir, std::string_view pattern,
                                           bool fold) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(nativePath(dir), ec), end;
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (; !ec && it != end; it.increment(ec)) {
    // A separate code, so that an entry whose type cannot be read is passed over without ending
    // the loop.
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    std::string name = pathText(it->path().filename());
    if (matchWildcard(pattern, name, fold)) names.push_back(std::move(name));
  }
  if (ec) {
    keepReason(ec);
    return Status::failure(lastErrorReason(), ec);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> readFile(const std::string& path) {
  // A directory opens but cannot be read; the stream library then throws.
  switch (entryKind(path)) {
    case EntryKind::File:
      break;
    case EntryKind::None:
      // errno is set by hand here, since callers such as moveNoReplace pass it on as well as the
      // text.
      errno = ENOENT;
      return failure(lastErrorReason());
    case EntryKind::Directory:
      errno = EISDIR;
      return failure(lastErrorReason());
    case EntryKind::Other:
      errno = EINVAL;
      return failure(lastErrorReason());
  }
  // Opening a stream need not set errno; clearing it first shows below whether there is a reason
  // or one must be supplied.
  errno = 0;
  std::ifstream in(nativePath(path), std::ios::binary);
  if (!in && errno == 0) errno = EACCES;
  if (!in) return failure(lastErrorReason());
  try {
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      if (errno == 0) errno = EIO;
      return failure(lastErrorReason());
    }
    return data;
  } catch (const std::ios_base::failure&) {
    // The stream library's own exception ends here, as a failure.
    if (errno == 0) errno = EIO;
    return failure(lastErrorReason());
  }
}

// Overwrites path in place and does not flush, so a crash can leave a part of the text;
// replaceFile avoids that.
Status writeFile(const std::string& path, std::string_view bytes) {
  const Result<std::FILE*> opened = openFile(path, "wb");
  if (!opened)
    return failure("The file " + path + " could not be created: " + opened.reason() + ".");
  std::FILE* f = *opened;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Taken before fclose, which may change errno. fclose itself can fail when buffered bytes go
  // out, so it is checked too.
  const std::string reason = wrote ? std::string() : lastErrorReason();
  const bool closed = std::fclose(f) == 0;
  traceFileEvent(FileEvent::Write, path);
  if (!wrote || !closed)
    return failure("The file " + path +
                   " could not be written: " + (wrote ? lastErrorReason() : reason) + ".");
  return {};
}

Status removeFile(const std::string& path) {
  std::error_code ec;
  fs::remove(nativePath(path), ec);
  if (ec) keepReason(ec);
  traceFileEvent(FileEvent::Remove, path);
  // What counts is that the name is gone, so removing a missing file succeeds.
  if (entryKind(path) == EntryKind::None) return {};
  if (!ec) errno = EACCES;
  return failure(lastErrorReason());
}

// Uses only the errno that moveNoReplace leaves, not its sentence; a taken name becomes a failure
// here.
Status renameFile(const std::string& from, const std::string& to) {
  const Result<MoveResult> moved = moveNoReplace(from, to, "file");
  if (moved && *moved == MoveResult::Taken) errno = EEXIST;
  if (moved && *moved == MoveResult::Moved) return {};
  return failure(lastErrorReason());
}

Status moveReplacing(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(nativePath(from), nativePath(to), ec);
  traceFileEvent(FileEvent::Rename, to);
  return ec ? failure(ec.message()) : Status();
}

Status makeDirectory(const std::string& path) {
  std::error_code ec;
  fs::create_directory(nativePath(path), ec);
  return ec ? failure(ec.message()) : Status();
}

Status makeDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(nativePath(path), ec);
  return ec ? failure(ec.message()) : Status();
}

bool removeEmptyDirectory(const std::string& path) {
  std::error_code ec;
  return fs::remove(nativePath(path), ec);
}

// Errors are dropped and Remove is recorded either way, so a caller who must know checks path
// afterwards.
void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(nativePath(path), ec);
  traceFileEvent(FileEvent::Remove, path);
}

// Plain fseek takes a long, which on Windows has 32 bits and could not pass 2 GiB.
Status seekFile(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  const bool moved = _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  const bool moved = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  return moved ? Status() : failure(lastErrorReason());
}

Status writeStream(std::FILE* file, const void* bytes, std::size_t size) {
  if (size == 0 || std::fwrite(bytes, 1, size, file) == size) return {};
  if (errno == 0) errno = EIO;
  return failure(lastErrorReason());
}

Status readStream(std::FILE* file, void* into, std::size_t size) {
  errno = 0;
  if (size == 0 || std::fread(into, 1, size, file) == size) return {};
  // A short read without a stream error is the end of the file: 16 bytes asked with 10 left fails
  // here, with the 10 already in into.
  if (!std::ferror(file)) return failure("the file ends early");
  if (errno == 0) errno = EIO;
  return failure(lastErrorReason());
}

Status flushStream(std::FILE* file) {
  // ferror stays set after an earlier failed write, so that one is reported even when fflush
  // succeeds.
  if (std::fflush(file) == 0 && !std::ferror(file)) return {};
  if (errno == 0) errno = EIO;
  return failure(lastErrorReason());
}

// The stream is gone even when this fails and must not be used or closed again.
Status closeStream(std::FILE* file) {
  if (std::fclose(file) == 0) return {};
  if (errno == 0) errno = EIO;
  return failure(lastErrorReason());
}

std::string lastErrorReason() {
  // errno must still be that of the failed call. The first letter is lowered below because callers
  // put the text after a colon, as in "could not be read: no such file or directory".
  std::string reason = std::strerror(errno);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace merpsion::platform
