// A group's message file "msgNNNNN.msg": each message as counted lines
// followed by a bare CR LF.
#pragma once

#include <cstdint>
#include <string>

namespace merpsion::palmtop {

// A message has at most this many lines in its file.
inline constexpr std::uint32_t kMaxMessageLines = 999;

// "msg" + the number as (at least) five digits with leading zeros + ext.
std::string numberedFileName(std::uint64_t number, const char* ext);

}  // namespace merpsion::palmtop
