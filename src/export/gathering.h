// The gathering pass of an export run: reads the chosen tables, writes each
// message's text to the temporary file and fills the gathered message table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/gathered_message.h"
#include "app/ui.h"
#include "store/store.h"

namespace merpsion {

// One chosen table and the name the user knows it by.
struct ChosenTable {
  std::string table;  // "Mail" or store::tableNameFromGroup(group)
  std::string group;  // "Mail" or the dotted group name
};

struct GatherOptions {
  std::string storeDir;  // the merrowdir setting: long-message files lie below it
  std::string tempDir;   // where the temporary files go
  int screenWidth = 80;
  bool unreadNewsOnly = true;
  bool transferMail = true;
};

// Name of the temporary file of the gathered texts.
inline constexpr const char* kTempFileName = "messages.tmp";

// The body line written when a long-message file cannot be read.
inline constexpr std::string_view kUnreadableBody = "[The text of this message could not be read]";

// The subject without one leading "re:" (any case) and one space after it.
std::string normaliseSubject(std::string_view subject);

// Reads every chosen table through cursor (already pointed at the store) and
// rebuilds table. A table the store does not hold is skipped with one progress
// line. Throws StoreError or ExportError when the run cannot go on.
void gatherMessages(store::RecordCursor& cursor, const std::vector<ChosenTable>& chosen,
                    const GatherOptions& options, GatheredTable& table, Ui& ui);

}  // namespace merpsion
