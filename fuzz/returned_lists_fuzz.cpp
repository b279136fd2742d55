// SPDX-License-Identifier: GPL-3.0-or-later
// The group index and the message index as the palmtop (or a damaged
// transfer) may return them. The first byte says where the group index ends
// and the message index begins, so both readers see arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "store/table_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(all.size(), std::size_t{data[0]} * 4);
  const auto groups = merpsion::palmtop::readGroupIndex(all.substr(0, split));
  const auto index = merpsion::palmtop::readMessageIndex(all.substr(split));
  // The message index alone, too, so no split hides a record from it.
  const auto whole = merpsion::palmtop::readMessageIndex(all);

  if (groups.size() > merpsion::palmtop::kMaxGroups) __builtin_trap();
  for (const auto& g : groups)
    if (merpsion::store::tableNameFromGroup(g.name).find('.') != std::string::npos)
      __builtin_trap();
  for (const auto* i : {&index, &whole})
    for (const auto& m : i->messages)
      if (m.groupNumber < 0 || m.groupNumber > 999 || m.messageId.find("%&$") != std::string::npos)
        __builtin_trap();
  return 0;
}
