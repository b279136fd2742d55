// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sender_identity.h"

#include "app/app_state.h"
#include "platform/text.h"

namespace merpsion {

namespace {

// The name and the address go into header lines of every outgoing record (the
// From line, the Message-ID's domain): a CR, LF or other control byte in them
// is written as a space, so that a damaged store cannot add a header line.
std::string headerText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  return out;
}

}  // namespace

SenderIdentity senderIdentityFrom(std::string_view name, std::string_view address,
                                  std::string_view idNumberText, std::string_view keepText) {
  SenderIdentity sender;
  sender.address = headerText(address);
  sender.fromText = headerText(name) + " <" + sender.address + ">";
  sender.idNumberText = idNumberText;
  sender.keepMail = platform::foldCase(keepText) == "keep=true";
  return sender;
}

void loadSenderIdentity(AppState& state) {
  state.sender = SenderIdentity{};
  store::RecordCursor& ini = state.iniCursor;
  try {
    ini.setDatabasePath(state.storePath);
    ini.setRecordSource(std::string(store::kIniInfo));
    ini.setBusyTimeout(state.storeBusyTimeoutMs);
    // Start-up stays silent: the reply loader reports a missing identity.
    if (const platform::Status opened = ini.open(); opened && !ini.atEnd()) {
      const std::string name = ini.text("Data01");
      const std::string address = ini.text("Data02");
      const std::string idNumber = ini.text("Data06");
      ini.moveNext();
      const std::string keep = ini.atEnd() ? std::string() : ini.text("Data01");
      state.sender = senderIdentityFrom(name, address, idNumber, keep);
    }
  } catch (const store::StoreError&) {
    // Start-up stays silent: the reply loader reports a missing identity.
    state.sender = SenderIdentity{};
  }
  // A cursor left on a record keeps a read lock on the store, which would
  // stop every later write (ours and the offline reader's) from committing.
  ini.close();
}

}  // namespace merpsion
