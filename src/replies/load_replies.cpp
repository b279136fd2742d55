#include "replies/load_replies.h"

namespace merpsion {

Outcome loadReplies(AppState&, Ui&) {
  return Outcome::Problem;
}

}  // namespace merpsion
