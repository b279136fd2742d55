/*
 * Resets the sender in the application state to a default-constructed SenderIdentity.
 */
#include "replies/sender_identity.h"

#include "shell/app_state.h"

namespace merpsion {

void loadSenderIdentity(AppState& state) {
  state.sender = SenderIdentity{};
}

}  // namespace merpsion
