// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/mounted_files.h"

namespace merpsion::platform {

namespace fs = std::filesystem;

std::error_code listMounted(const std::string& dir, std::vector<MountedEntry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // plpfuse lists the drives in its root as entries of no directory type:
    // ask what each one is.
    entries.push_back({it->path().filename().string(), fs::is_directory(it->path(), kind)});
  }
  return ec;
}

std::error_code removeMounted(const std::string& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

std::error_code renameMounted(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
  ec.clear();
  fs::rename(from, to, ec);
  return ec;
}

std::error_code makeMountedDirectory(const std::string& path) {
  std::error_code ec;
  fs::create_directory(path, ec);
  return ec;
}

std::error_code removeMountedDirectory(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec;
}

std::error_code freeSpaceAt(const std::string& path, std::uint64_t& bytes) {
  std::error_code ec;
  const fs::space_info info = fs::space(path, ec);
  if (!ec) bytes = info.available;
  return ec;
}

std::string errorText(std::error_code error) {
  std::string text = error.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace merpsion::platform
