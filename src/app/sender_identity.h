// The sender identity read once at start-up from the store's "INI Info".
#pragma once

#include <string>

namespace merpsion {

struct AppState;

struct SenderIdentity {
  std::string fromText;  // "Name <address>"
  std::string address;
  std::string idNumberText;
  bool keepMail = false;
};

// Fills state.sender from the first two "INI Info" records of the store.
// A store that cannot be read leaves the identity empty, silently.
void loadSenderIdentity(AppState& state);

}  // namespace merpsion
