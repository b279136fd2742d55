// One row of the gathered message table of an export run.
#pragma once

#include <string>

namespace merpsion {

struct GatheredMessage {
  std::string group;      // "Mail" or the record's Org_grp
  std::string threadKey;  // 60 characters after gathering
  std::string summary;
  std::string sender;
  std::string tempFile;  // "msgNNNNN.tmp" in the outgoing directory
  std::string messageId;
  int readFlag = 0;
};

}  // namespace merpsion
