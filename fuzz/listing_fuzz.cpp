// SPDX-License-Identifier: GPL-3.0-or-later
// Directory listings as the link program wrote them, read for their byte
// total.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/send_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t total = merpsion::listingTotalOfText(text);
  if (text.find("file(s)") == std::string_view::npos && total != 0) __builtin_trap();
  return 0;
}
