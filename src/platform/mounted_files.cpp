// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/file_trace.h"
#include "platform/mounted_files.h"

namespace merpsion::platform {

namespace fs = std::filesystem;

// Does file work on a directory, either directly or as the serving end of a request protocol. The
// free functions wrap std::filesystem and hand its error codes to systemFailure; HereFiles puts
// them behind the MountedFiles interface and adds file trace events. In serveMountRequests,
// decodeMountMessage cuts one message from the front of the buffer, answer runs it and
// encodeMountMessage frames the reply. Requests run strictly one after another on a single
// HereFiles, so a lock taken by one request stays held for those that follow.
Result<std::vector<MountedEntry>> listMounted(const std::string& dir) {
  std::error_code ec;
  std::vector<MountedEntry> entries;
  fs::directory_iterator it(dir, ec);
  // A failed step ends the loop through ec, and the check after the loop then drops what was
  // gathered: the caller gets a whole listing or a failure.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so that an entry whose type cannot be read is listed as no directory
    // instead of failing the listing.
    std::error_code kind;
    // plpfuse lists the drives in its root as entries of no directory type:
    // ask what each one is.
    entries.push_back({it->path().filename().string(), fs::is_directory(it->path(), kind)});
  }
  if (ec) return systemFailure(ec);
  return entries;
}

Status removeMounted(const std::string& path) {
  std::error_code ec;
  // fs::remove returns false with ec clear when nothing was at path; that is made a failure here.
  if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec ? systemFailure(ec) : Status();
}

Status renameMounted(const std::string& from, const std::string& to) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a dangling link at to also counts as existing. The
  // check is needed because a POSIX rename silently replaces a file.
  if (fs::exists(fs::symlink_status(to, ec)))
    return systemFailure(std::make_error_code(std::errc::file_exists));
  // Looking for a missing to may leave its not-found error in ec, which is the wanted case and no
  // failure.
  ec.clear();
  fs::rename(from, to, ec);
  return ec ? systemFailure(ec) : Status();
}

Status makeMountedDirectory(const std::string& path) {
  std::error_code ec;
  // A directory already at path counts as success: the call returns false but leaves ec clear.
  fs::create_directory(path, ec);
  return ec ? systemFailure(ec) : Status();
}

Status removeMountedDirectory(const std::string& path) {
  std::error_code ec;
  // Goes down through subdirectories as well; a path that is already missing leaves ec clear and
  // so succeeds.
  fs::remove_all(path, ec);
  return ec ? systemFailure(ec) : Status();
}

Result<std::uint64_t> freeSpaceAt(const std::string& path) {
  std::error_code ec;
  const fs::space_info info = fs::space(path, ec);
  if (ec) return systemFailure(ec);
  return static_cast<std::uint64_t>(info.available);
}

Status systemFailure(std::error_code error) {
  return Status::failure(errorText(error), error);
}

std::string errorText(std::error_code error) {
  std::string text = error.message();
  // The cast matters: tolower is undefined for a negative char, as a byte outside ASCII can be.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace merpsion::platform

namespace merpsion::platform {

namespace {

// The work in this process; a copy's target, flushed before success, is
// told to the file trace as written and flushed, a removed file as removed.
class HereFiles final : public MountedFiles {
 public:
  Result<std::vector<MountedEntry>> list(const std::string& dir) override {
    return listMounted(dir);
  }
  Result<MountedSize> size(const std::string& path) override { return freshSize(path); }
  Status copy(const std::string& from, const std::string& to,
              const std::function<bool(std::uint64_t)>& progress) override {
    Status copied = copyMounted(from, to, progress);
    // A stopped or failed copy may leave a part-written target, so it is not traced.
    if (copied) {
      traceFileEvent(FileEvent::Write, to);
      traceFileEvent(FileEvent::Flush, to);
    }
    return copied;
  }
  Status remove(const std::string& path) override {
    Status removed = removeMounted(path);
    if (removed) traceFileEvent(FileEvent::Remove, path);
    return removed;
  }
  Status rename(const std::string& from, const std::string& to) override {
    return renameMounted(from, to);
  }
  Status makeDirectory(const std::string& path) override { return makeMountedDirectory(path); }
  Status removeDirectory(const std::string& path) override { return removeMountedDirectory(path); }
  Result<std::uint64_t> freeSpace(const std::string& path) override { return freeSpaceAt(path); }
  Result<DirectoryLock::Attempt> lock(const std::string& dir) override {
    return lock_.tryLock(dir);
  }

 private:
  DirectoryLock lock_;
};

// A failure goes across as its system error's number; one that kept none
// (it should not happen here) as an input/output error.
std::vector<std::string> errorAnswer(const Status& failure) {
  // Only the number crosses, without its category. Zero would mean no error to the reader, so it
  // is never sent.
  const std::error_code code =
      failure.code() ? failure.code() : std::make_error_code(std::errc::io_error);
  return {"err", std::to_string(code.value())};
}

std::vector<std::string> okOr(const Status& done) {
  if (!done) return errorAnswer(done);
  return {"ok"};
}

// The answer to one request; copy progress goes to out on the way.
std::vector<std::string> answer(MountedFiles& files, const std::vector<std::string>& r, int out,
                                bool& written) {
  const std::string& op = r[0];
  // Counts the operation's name too: a list request with its one path has n == 2. A known name
  // with a wrong count falls through to the empty answer.
  const std::size_t n = r.size();
  if (op == "list" && n == 2) {
    const Result<std::vector<MountedEntry>> entries = files.list(r[1]);
    if (!entries) return errorAnswer(entries.status());
    std::vector<std::string> a{"ok"};
    // Names and kinds alternate after "ok": a file a and a directory b give ok, a, f, b, d.
    for (const auto& e : *entries) {
      a.push_back(e.name);
      a.push_back(e.directory ? "d" : "f");
    }
    return a;
  }
  if (op == "size" && n == 2) {
    const Result<MountedSize> size = files.size(r[1]);
    if (!size) return errorAnswer(size.status());
    return {"ok", std::to_string(size->bytes), size->directory ? "d" : "f"};
  }
  if (op == "copy" && n == 3) {
    return okOr(files.copy(r[1], r[2], [&](std::uint64_t done) {
      // After 16384 bytes this sends "1:p,5:16384," and a line end. A failed write returns false,
      // which stops the copy, and written tells serveMountRequests not to try the final answer.
      written = detail::writeAll(out, encodeMountMessage({"p", std::to_string(done)}));
      return written;
    }));
  }
  if (op == "remove" && n == 2) return okOr(files.remove(r[1]));
  if (op == "rename" && n == 3) return okOr(files.rename(r[1], r[2]));
  if (op == "mkdir" && n == 2) return okOr(files.makeDirectory(r[1]));
  if (op == "rmdir" && n == 2) return okOr(files.removeDirectory(r[1]));
  if (op == "free" && n == 2) {
    const Result<std::uint64_t> bytes = files.freeSpace(r[1]);
    if (!bytes) return errorAnswer(bytes.status());
    return {"ok", std::to_string(*bytes)};
  }
  if (op == "lock" && n == 2) {
    const Result<DirectoryLock::Attempt> attempt = files.lock(r[1]);
    if (!attempt) return errorAnswer(attempt.status());
    return {*attempt == DirectoryLock::Attempt::Taken ? "taken" : "elsewhere"};
  }
  // No real answer is empty, so this marks an unknown request, on which serveMountRequests returns
  // 2.
  return {};
}

}  // namespace

std::unique_ptr<MountedFiles> mountedFilesHere() {
  return std::make_unique<HereFiles>();
}

// {"ok", ""} becomes "2:ok,0:," and a line end. As the length comes first, a field may hold any
// bytes, separators included.
std::string encodeMountMessage(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += std::to_string(f.size());
    out += ':';
    out += f;
    out += ',';
  }
  out += '\n';
  return out;
}

// Parses from the start of data on each call and keeps no state between calls. Until it returns
// Complete, used is untouched and fields may hold only part of a message.
MountMessage decodeMountMessage(std::string_view data, std::vector<std::string>& fields,
                                std::size_t& used) {
  fields.clear();
  std::size_t at = 0;
  for (;;) {
    if (at > kMaxMountMessage) return MountMessage::Damaged;
    if (at == data.size()) return MountMessage::Incomplete;
    if (data[at] == '\n') {
      // Refusing a message without fields is what lets answer read r[0] unchecked.
      if (fields.empty()) return MountMessage::Damaged;
      used = at + 1;
      return MountMessage::Complete;
    }
    std::size_t length = 0;
    std::size_t digits = 0;
    for (; at < data.size() && data[at] >= '0' && data[at] <= '9'; ++at, ++digits) {
      // A tenth digit is refused, so length stays below 1000000000 and cannot overflow.
      if (digits == 9) return MountMessage::Damaged;
      length = length * 10 + static_cast<std::size_t>(data[at] - '0');
    }
    if (at == data.size()) return digits ? MountMessage::Incomplete : MountMessage::Damaged;
    if (digits == 0 || data[at] != ':' || length > kMaxMountMessage) return MountMessage::Damaged;
    ++at;
    // The field's bytes and its comma must both be there: "2:ok" has 2 bytes left and needs 3.
    if (data.size() - at < length + 1) return MountMessage::Incomplete;
    if (data[at + length] != ',') return MountMessage::Damaged;
    fields.emplace_back(data.substr(at, length));
    at += length + 1;
  }
}

int serveMountRequests(int in, int out) {
  HereFiles files;
  std::string buffer;
  std::vector<std::string> request;
  char piece[65536];
  for (;;) {
    std::size_t used = 0;
    // Decoding comes before reading, so that requests already in the buffer are served before a
    // read can block.
    const MountMessage m = decodeMountMessage(buffer, request, used);
    if (m == MountMessage::Damaged) return 2;
    if (m == MountMessage::Incomplete) {
      const long n = detail::readSome(in, piece, sizeof piece);
      if (n < 0) return 2;
      // An end between requests is the normal one; leftover bytes are a request cut short.
      if (n == 0) return buffer.empty() ? 0 : 2;
      buffer.append(piece, static_cast<std::size_t>(n));
      continue;
    }
    buffer.erase(0, used);
    bool written = true;
    const auto a = answer(files, request, out, written);
    if (a.empty()) return 2;
    // When the answer cannot be written, nobody is left to serve, and that counts as an ordinary
    // end.
    if (!written || !detail::writeAll(out, encodeMountMessage(a))) return 0;
  }
}

}  // namespace merpsion::platform
