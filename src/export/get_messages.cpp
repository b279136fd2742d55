#include "export/get_messages.h"

namespace merpsion {

Outcome getMessages(AppState&, Ui& ui) {
  ui.clearProgress();
  return Outcome::Problem;
}

}  // namespace merpsion
