// SPDX-License-Identifier: GPL-3.0-or-later
// The subject index "groups.lst": one counted line per thread of a group,
// "0000000 000 *@@@ " (where its records start in the message index, how
// many there are, the mark, the count again) and the thread key padded with
// spaces to 60 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merpsion::palmtop {

inline constexpr std::string_view kSubjectIndexName = "groups.lst";

// A group has at most this many subject records.
inline constexpr std::uint32_t kMaxSubjectsPerGroup = 999;

// Width of a thread key in the subject index.
inline constexpr std::size_t kThreadKeyWidth = 60;

// A record's text (without the counted line around it); the key is cut or
// padded to kThreadKeyWidth and goes through fieldText.
std::string subjectRecordText(std::uint64_t recordStart, std::uint32_t records, char mark,
                              std::string_view threadKey);

}  // namespace merpsion::palmtop
