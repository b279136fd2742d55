// SPDX-License-Identifier: GPL-3.0-or-later
// The group index and the message index as the palmtop (or a damaged
// transfer) may return them. The first byte says where the group index ends
// and the message index begins, so both readers see arbitrary bytes; the
// second where the subject index ends, for the check of all three.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "reconcile/returned_lists.h"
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
  // Lists the check takes as whole read back with every record of a group
  // the group index has.
  if (size > 1) {
    const std::size_t second =
        split + std::min<std::size_t>(all.size() - split, std::size_t{data[1]} * 4);
    const std::string_view g = all.substr(0, split);
    const std::string_view s = all.substr(split, second - split);
    const std::string_view m = all.substr(second);
    if (!merpsion::checkReturnedLists(g, s, m)) {
      const auto checkedGroups = merpsion::palmtop::readGroupIndex(g);
      const auto checked = merpsion::palmtop::readMessageIndex(m);
      if (checked.truncated) __builtin_trap();
      for (const auto& r : checked.messages)
        if (r.groupNumber < 1 || static_cast<std::size_t>(r.groupNumber) > checkedGroups.size())
          __builtin_trap();
    }
  }
  for (const auto* i : {&index, &whole})
    for (const auto& m : i->messages)
      if (m.groupNumber < 0 || m.groupNumber > 999 || m.messageId.find("%&$") != std::string::npos)
        __builtin_trap();
  return 0;
}
