// SPDX-License-Identifier: GPL-3.0-or-later
// The sender identity read once at start-up from the store's "INI Info".
#pragma once

#include <string>
#include <string_view>

namespace merpsion {

struct AppState;

struct SenderIdentity {
  std::string fromText;  // "Name <address>"
  std::string address;
  std::string idNumberText;
  bool keepMail = false;
};

// The identity the "INI Info" texts give: the full name (Data01), the address
// (Data02) and the Message-ID number text (Data06) of the first record, and
// Data01 of the second ("" when there is none). A control byte (CR, LF, tab...)
// in the name or the address is written as a space: both go into header lines.
SenderIdentity senderIdentityFrom(std::string_view name, std::string_view address,
                                  std::string_view idNumberText, std::string_view keepText);

// Fills state.sender from the first two "INI Info" records of the store.
// A store that cannot be read leaves the identity empty, silently.
void loadSenderIdentity(AppState& state);

}  // namespace merpsion
