// SPDX-License-Identifier: GPL-3.0-or-later
// The state every operation shares: the current settings with the paths
// derived from them, the sender identity and the record cursors.
#pragma once

#include <string>
#include <vector>

#include "app/sender_identity.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "store/store.h"

namespace merpsion {

inline constexpr int kDirectoryLockWaitMs = 3000;

struct AppState {
  Settings settings;

  std::string programDir;
  std::string workDir;       // programDir + "files"
  std::string outgoingDir;   // programDir + "topsion"
  std::string incomingDir;   // programDir + "frompsi"
  std::string settingsFile;  // programDir + "merpsion.ini"
  std::string storePath;     // merrowdir + "merrow.mdb"

  SenderIdentity sender;

  // The settings cursor ("INI Info") of the newsgroup selection; the export,
  // the reconcile and the reply loader open their own connections.
  store::RecordCursor iniCursor;

  // How long store operations wait for a store another program has locked.
  int storeBusyTimeoutMs = store::kDefaultBusyTimeoutMs;

  const platform::Clock* clock = &platform::systemClock();

  // The program's name, as the log and a waiting second process show it.
  std::string programName = "merpsion";
  // How long an operation waits for a program directory that another process
  // holds (see runOperation).
  int directoryLockWaitMs = kDirectoryLockWaitMs;

  // True while an operation runs, so that a second one in this process is
  // refused (runOperation keeps other processes out).
  bool operationRunning = false;
};

// Refuses a second operation while one runs: busy() is true when another
// operation already held the state; the guard releases it when destroyed.
class OperationGuard {
 public:
  explicit OperationGuard(AppState& state) : state_(state), busy_(state.operationRunning) {
    state_.operationRunning = true;
  }
  ~OperationGuard() {
    if (!busy_) state_.operationRunning = false;
  }
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  bool busy() const { return busy_; }

 private:
  AppState& state_;
  bool busy_;
};

}  // namespace merpsion
