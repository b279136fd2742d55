// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a message record that an export reads, described once. The
// gathering pass reads them in two sets from one scan: the index fields of
// every record, from which the plan decides what the palmtop's lists take,
// and the text fields only of the records it takes, from which their texts
// are made. The header of a message's text is filled from this table too:
// a new header field is a row here and a member of palmtop::MessageHeader.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "palmtop/message_file.h"

namespace merpsion {

// Where a field's value goes in the header, made from the field's text (a
// view into it, or into scratch).
using HeaderValue = std::string_view (*)(std::string_view field, std::string& scratch);

struct MessageField {
  std::string_view name;  // as the store names it
  bool index = false;     // read for every record, for the plan
  bool text = false;      // read for the records taken, for their texts
  // The header line it fills, and how; none for the body pieces and the
  // fields only the index reads.
  std::string_view palmtop::MessageHeader::*header = nullptr;
  HeaderValue value = nullptr;
};

namespace fields {
// The subject without one leading "re:" (any case) and one space after it.
std::string_view subjectValue(std::string_view subject, std::string& scratch);
// The "Date: " line the Date text gives (message_date.h).
std::string_view dateLineValue(std::string_view date, std::string& scratch);
// The field as it is.
std::string_view asItIs(std::string_view field, std::string& scratch);
}  // namespace fields

// Every field, the index fields' Read last of them. The order numbers the
// fields in both sets (see IndexField and TextField).
inline constexpr MessageField kMessageFields[] = {
    {"Subject", true, true, &palmtop::MessageHeader::subject, fields::subjectValue},
    {"Message_ID", true, true, &palmtop::MessageHeader::messageId, fields::asItIs},
    {"Fren_name", true, false},
    {"Date", false, true, &palmtop::MessageHeader::dateLine, fields::dateLineValue},
    {"From", false, true, &palmtop::MessageHeader::sender, fields::asItIs},
    {"Mes1", false, true},
    {"Mes2", false, true},
    {"Mes3", false, true},
    {"Mes4", false, true},
    {"Mes5", false, true},
    {"Mes6", false, true},
    {"Read", true, false},
};

inline constexpr std::size_t kFieldCount = std::size(kMessageFields);

// A field's number among the index fields or the text fields, or -1 when
// it is not one of them.
constexpr int fieldNumber(std::string_view name, bool ofIndex) {
  int n = 0;
  for (const MessageField& f : kMessageFields) {
    const bool member = ofIndex ? f.index : f.text;
    if (f.name == name) return member ? n : -1;
    if (member) ++n;
  }
  return -1;
}

constexpr int fieldCount(bool ofIndex) {
  int n = 0;
  for (const MessageField& f : kMessageFields) n += (ofIndex ? f.index : f.text) ? 1 : 0;
  return n;
}

// The numbers the gathering pass and the text maker use.
namespace index_field {
inline constexpr int kSubject = fieldNumber("Subject", true);
inline constexpr int kMessageId = fieldNumber("Message_ID", true);
inline constexpr int kFriendlyName = fieldNumber("Fren_name", true);
inline constexpr int kRead = fieldNumber("Read", true);
inline constexpr int kCount = fieldCount(true);
}  // namespace index_field

namespace text_field {
inline constexpr int kMessageId = fieldNumber("Message_ID", false);
inline constexpr int kMes1 = fieldNumber("Mes1", false);
inline constexpr int kCount = fieldCount(false);
inline constexpr int kBodyPieces = 6;  // Mes1 to Mes6, one after the other
static_assert(fieldNumber("Mes6", false) == kMes1 + kBodyPieces - 1);
}  // namespace text_field

// The names of the index fields or of the text fields, in their order.
std::vector<std::string_view> fieldNames(bool ofIndex);

// One record's text fields, numbered as text_field says.
using TextFields = std::array<std::string_view, text_field::kCount>;

// A record's text fields kept in one string: their lengths (4 bytes each, in
// the machine's order: the string never leaves the process), then their
// bytes one after the other.
std::size_t keptSize(const TextFields& fields);
void appendKept(std::string& out, const TextFields& fields);
// The fields appendKept wrote into kept, as views into it.
TextFields keptFields(std::string_view kept);

}  // namespace merpsion
