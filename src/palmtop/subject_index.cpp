// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/subject_index.h"

#include "palmtop/fields.h"

namespace merpsion::palmtop {

// Builds one subject record of fixed columns, with the key cut or padded to its width.
std::string subjectRecordText(std::uint64_t recordStart, std::uint32_t records, char mark,
                              std::string_view threadKey) {
  std::string text = digitsField(recordStart, 7) + " " + digitsField(records, 3) + " ";
  text += mark;
  text += countField(records) + " ";
  const std::string_view key = threadKey.substr(0, kThreadKeyWidth);
  appendFieldText(text, key);
  // The key was cut first, so this cannot go below zero; a key of 16 bytes gets 44 spaces.
  text.append(kThreadKeyWidth - key.size(), ' ');
  return text;
}

}  // namespace merpsion::palmtop
