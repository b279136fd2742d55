#include "app/sender_identity.h"

#include "app/app_state.h"
#include "platform/text.h"

namespace merpsion {

void loadSenderIdentity(AppState& state) {
  state.sender = SenderIdentity{};
  store::RecordCursor& ini = state.iniCursor;
  try {
    ini.setDatabasePath(state.storePath);
    ini.setRecordSource(std::string(store::kIniInfo));
    ini.setBusyTimeout(state.storeBusyTimeoutMs);
    ini.reload();
    if (!ini.atEnd()) {
      SenderIdentity sender;
      const std::string name = ini.text("Data01");
      sender.address = ini.text("Data02");
      sender.fromText = name + " <" + sender.address + ">";
      sender.idNumberText = ini.text("Data06");
      ini.moveNext();
      if (!ini.atEnd()) sender.keepMail = platform::foldCase(ini.text("Data01")) == "keep=true";
      state.sender = std::move(sender);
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
