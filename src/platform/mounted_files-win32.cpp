// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of mounted_files.h (plptools' mount is a Linux program;
// these serve a directory that plays the palmtop).
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/mounted_files.h"

namespace merpsion::platform {

namespace fs = std::filesystem;

Result<MountedSize> freshSize(const std::string& path) {
  std::error_code ec;
  const bool isDirectory = fs::is_directory(path, ec);
  if (ec) return systemFailure(ec);
  const std::uint64_t size = isDirectory ? 0 : fs::file_size(path, ec);
  if (ec) return systemFailure(ec);
  return MountedSize{size, isDirectory};
}

Status copyMounted(const std::string& from, const std::string& to,
                   const std::function<bool(std::uint64_t)>& progress) {
  auto fail = [](std::errc e) { return systemFailure(std::make_error_code(e)); };
  std::ifstream in(from, std::ios::binary);
  if (!in) return fail(std::errc::no_such_file_or_directory);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return fail(std::errc::permission_denied);
  std::vector<char> buffer(16384);
  std::uint64_t done = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    if (n <= 0) break;
    if (!out.write(buffer.data(), n)) return fail(std::errc::io_error);
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done)) return fail(std::errc::operation_canceled);
  }
  out.close();
  if (!out) return fail(std::errc::io_error);
  return {};
}

bool isNotConnected(const Status& failure) {
  return failure.code() == std::errc::no_such_device || failure.code() == std::errc::not_connected;
}

bool isNoSpace(const Status& failure) {
  return failure.code() == std::errc::no_space_on_device;
}

DirectoryLock::~DirectoryLock() = default;

Result<DirectoryLock::Attempt> DirectoryLock::tryLock(const std::string&) {
  return Attempt::Taken;
}

}  // namespace merpsion::platform

#include <io.h>

namespace merpsion::platform {

namespace detail {

long readSome(int fd, char* data, std::size_t size) {
  return ::_read(fd, data, static_cast<unsigned>(size > 65536 ? 65536 : size));
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const int n =
        ::_write(fd, data.data(), static_cast<unsigned>(data.size() > 65536 ? 65536 : data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace detail

// No worker here yet: a Windows mount (none is made by plptools) is worked
// on the link's own thread, as it was before the worker.
Result<std::unique_ptr<MountedFiles>> startMountWorker(const std::string&,
                                                       const std::vector<std::string>&) {
  return std::unique_ptr<MountedFiles>();  // no worker here
}

}  // namespace merpsion::platform
