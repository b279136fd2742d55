// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of the path texts: a path is its bytes.
#include "platform/paths.h"

namespace merpsion::platform {

std::filesystem::path nativePath(std::string_view path) {
  return std::filesystem::path(std::string(path));
}

std::string pathText(const std::filesystem::path& path) {
  return path.string();
}

}  // namespace merpsion::platform
