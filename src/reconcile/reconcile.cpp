#include "reconcile/reconcile.h"

namespace merpsion {

Outcome reconcileReadMessages(AppState&, Ui&, RcomRunner&) {
  return Outcome::Problem;
}

}  // namespace merpsion
