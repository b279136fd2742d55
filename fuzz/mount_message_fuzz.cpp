// SPDX-License-Identifier: GPL-3.0-or-later
// The messages between the mounted-palmtop link and its worker process:
// any bytes are a message, a message still coming, or damaged; what is
// read as a message comes back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mounted_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merpsion::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  while (!text.empty()) {
    std::size_t used = 0;
    if (decodeMountMessage(text, fields, used) != MountMessage::Complete) break;
    if (used == 0 || used > text.size() || fields.empty()) __builtin_trap();
    const std::string again = encodeMountMessage(fields);
    std::vector<std::string> back;
    std::size_t usedAgain = 0;
    if (decodeMountMessage(again, back, usedAgain) != MountMessage::Complete ||
        usedAgain != again.size() || back != fields)
      __builtin_trap();
    text.remove_prefix(used);
  }
  return 0;
}
