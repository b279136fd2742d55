// One row of the gathered message table of an export run, and the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace merpsion {

struct GatheredMessage {
  std::uint32_t group = 0;  // index into GatheredTable::groups
  // The thread key cut to 60 characters with its trailing spaces removed;
  // written padded with spaces to 60 (so keys that differ only in trailing
  // spaces are one key, as the padded keys are).
  std::string threadKey;
  std::string summary;  // news: the friendly name; mail: the subject
  std::string messageId;
  int readFlag = 0;
  std::uint32_t row = 0;  // 1-based row number
  // The message's text (header lines and body, every line ended by CR LF) is
  // tempBytes bytes at tempOffset of the table's temporary file.
  std::uint64_t tempOffset = 0;
  std::uint64_t tempBytes = 0;
  std::uint32_t lineCount = 0;
};

struct GatheredTable {
  // Group names ("Mail" or the records' Org_grp) in order of first appearance.
  std::vector<std::string> groups;
  std::vector<GatheredMessage> rows;
  // The temporary file that holds every row's text, one after the other.
  std::string tempFile;
  void clear() {
    groups.clear();
    rows.clear();
    tempFile.clear();
  }
};

}  // namespace merpsion
