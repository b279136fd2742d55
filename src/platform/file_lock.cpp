// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_lock.h"

#include "platform/files.h"

namespace merpsion::platform {

std::string lockNote(const std::string& path) {
  // A note that cannot be read names no holder.
  return readFile(path).value_or(std::string());
}

}  // namespace merpsion::platform
