#include "cli/commands.h"

namespace merpsion::cli {

int getMessagesCommand(AppState&, CliUi& ui, Args) {
  ui.messageBox("This command is not available in this build.", "MerPsion", BoxIcon::Stop);
  return 1;
}

}  // namespace merpsion::cli
