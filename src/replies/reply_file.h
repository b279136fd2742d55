// SPDX-License-Identifier: GPL-3.0-or-later
// The reply file written on the palmtop, read from its bytes: line 1 the
// destination header, line 2 the subject header, line 3 ignored, the rest the
// body. A line ends at LF; a CR just before the LF is not part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace merpsion {

// What a reply file gives the Outgoing record.
struct ReplyText {
  std::string to;       // line 1 after the rewrite, then CR LF
  std::string subject;  // line 2, then CR LF
  std::string message;  // lines 4 to the end, each then CR LF, then one more CR LF
  bool mail = false;    // line 1 begins with "To:"
};

// Line 1 as stored: the announcement and answers groups are redirected to
// merrow.local; any other text is kept as it is.
std::string rewriteDestination(std::string_view line1);

// The reply's fields, or nullopt when the file has fewer than three lines.
std::optional<ReplyText> parseReplyFile(std::string_view bytes);

}  // namespace merpsion
