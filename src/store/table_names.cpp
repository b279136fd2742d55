// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/table_names.h"

namespace merpsion::store {

// Rewrites a copy of the name in place, so length and case stay.
std::string tableNameFromGroup(std::string_view group) {
  std::string out(group);
  for (char& c : out)
    if (c == '.') c = ':';
  return out;
}

}  // namespace merpsion::store
