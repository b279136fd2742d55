// SPDX-License-Identifier: GPL-3.0-or-later
// A group's message file "msgNNNNN.msg": each message as counted lines
// followed by a bare CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace merpsion::palmtop {

// A message has at most this many lines in its file.
inline constexpr std::uint32_t kMaxMessageLines = 999;

// "msg" + the number as (at least) five digits with leading zeros + ext.
std::string numberedFileName(std::uint64_t number, const char* ext);

// The fields of a message's header lines.
struct MessageHeader {
  std::string_view messageId;
  std::string_view sender;
  std::string_view group;
  std::string_view subject;
  std::string_view dateLine;  // the whole line, "Date: " included
};

// A message's first six lines as label and field, in their order: the
// Message-ID, the sender, "Newsgroups: " and the group, "Subject: " and the
// subject, the Date line, and an empty line. Each line is the label and
// fieldText of the field.
template <typename Line>
void forEachHeaderLine(const MessageHeader& header, Line line) {
  line(std::string_view(), header.messageId);
  line(std::string_view(), header.sender);
  line(std::string_view("Newsgroups: "), header.group);
  line(std::string_view("Subject: "), header.subject);
  line(std::string_view(), header.dateLine);
  line(std::string_view(), std::string_view());
}

// Appends a message's first six lines, each ended by CR LF. Every field goes
// through fieldText, so a CR or LF inside one is written as a space and the
// header keeps its six lines.
void appendMessageHeader(std::string& out, const MessageHeader& header);

}  // namespace merpsion::palmtop
