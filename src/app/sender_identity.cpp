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

namespace {

// The identity from the first two "INI Info" records; a failure when the
// store or its records cannot be read (an empty table gives none).
platform::Result<SenderIdentity> readSenderIdentity(store::RecordCursor& ini) {
  if (const platform::Status opened = ini.open(); !opened) return opened;
  if (ini.atEnd()) return SenderIdentity{};
  const platform::Result<std::string> name = ini.text("Data01");
  if (!name) return name.status();
  const platform::Result<std::string> address = ini.text("Data02");
  if (!address) return address.status();
  const platform::Result<std::string> idNumber = ini.text("Data06");
  if (!idNumber) return idNumber.status();
  if (const platform::Status moved = ini.moveNext(); !moved) return moved;
  std::string keep;
  if (!ini.atEnd()) {
    const platform::Result<std::string> keepText = ini.text("Data01");
    if (!keepText) return keepText.status();
    keep = *keepText;
  }
  return senderIdentityFrom(*name, *address, *idNumber, keep);
}

}  // namespace

void loadSenderIdentity(AppState& state) {
  state.sender = SenderIdentity{};
  store::RecordCursor& ini = state.iniCursor;
  ini.setDatabasePath(state.storePath);
  ini.setRecordSource(std::string(store::kIniInfo));
  ini.setBusyTimeout(state.storeBusyTimeoutMs);
  // Start-up stays silent on a store that cannot be read: the reply loader
  // reports a missing identity.
  state.sender = readSenderIdentity(ini).value_or(SenderIdentity{});
  // A cursor left on a record keeps a read lock on the store, which would
  // stop every later write (ours and the offline reader's) from committing.
  ini.close();
}

}  // namespace merpsion
