#include "link/rcom_runner.h"

namespace merpsion {

TransferResult RcomRunner::runRcomTransfer(AppState&, Ui&, const CommandBuilder&) {
  (void)launcher_;
  return TransferResult::NotFound;
}

}  // namespace merpsion
