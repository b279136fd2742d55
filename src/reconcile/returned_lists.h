// SPDX-License-Identifier: GPL-3.0-or-later
// The check of the three lists a reconciliation brings back from the palmtop
// before any read flag changes. The palmtop's reader changes single mark
// characters only, so the lists must still hold the layout the export wrote:
// every group line and record whole, the group index's subject offsets and
// counts agreeing with the subject index, and the subject index's message
// offsets and counts agreeing with the message index, record by record, up
// to the end of each file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace merpsion {

struct ListDamage {
  std::string list;    // the list's file name, "subjects.lst"
  std::string reason;  // what is wrong with it, as a clause
};

// nullopt when the group index, the subject index and the message index
// agree with each other and are whole; otherwise the first list found
// damaged. A record whose text is empty or all spaces is passed over as the
// reading does, provided it stands in its place.
std::optional<ListDamage> checkReturnedLists(std::string_view groupIndex,
                                             std::string_view subjectIndex,
                                             std::string_view messageIndex);

}  // namespace merpsion
