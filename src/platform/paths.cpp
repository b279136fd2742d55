// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <filesystem>

namespace merpsion::platform {

// Path helpers on plain strings, with the platform's differences kept in isSeparator, kSeparator
// and the nativePath and pathText conversions. The string helpers never touch the disk; the two
// current directory functions do ask the system and return its error as a Status.
bool isSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string removeTrailingSeparator(std::string path) {
  // Takes off one separator at most: "a//" becomes "a/".
  if (!path.empty() && isSeparator(path.back())) path.pop_back();
  return path;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // Added without looking at dir, so a dir that ends in a separator gets a second one.
  out.push_back(kSeparator);
  out.append(name);
  return out;
}

std::string fromStorePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = kSeparator;
  return out;
}

std::string fileNameOf(const std::string& path) {
  return pathText(nativePath(path).filename());
}

Result<std::string> currentDirectory() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::current_path(ec);
  if (ec) return Status::failure(ec.message(), ec);
  std::string dir = pathText(path);
  // A lone "/" is kept, as it would otherwise become empty.
  if (dir.size() > 1) dir = removeTrailingSeparator(dir);
  return dir;
}

Status setCurrentDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::current_path(nativePath(path), ec);
  return ec ? Status::failure(ec.message(), ec) : Status();
}

}  // namespace merpsion::platform
