// SPDX-License-Identifier: GPL-3.0-or-later
// The link to a palmtop whose drives plptools' plpfuse mounts as directories
// (DIR/M:/merpsion): MerPsion copies, lists, fetches and deletes there
// itself. Any directory laid out so serves, a plain one in demos and tests.
//
// Every exchange runs on a worker thread that reports each step it makes,
// and the thread hands each file operation to the mount worker, a child
// process: a palmtop silent for longer than the time limit ends the
// exchange with a message, and the worker is left behind (held by the
// mount, it ends when the link drops; else at its next step). The mount
// holds only the child, so this process can always end. The
// mount's answers become what a Psion owner understands: no medium, no such
// device and not connected are "not connected", no space is a full drive.
// While the link is held, the palmtop's folder is locked against another
// MerPsion of this machine (another program directory).
//
// A send copies the new set into the folder's "mpnew" first, checks every
// size, and only then removes the old set and moves the new files in; what a
// cut send left in "mpnew" is removed on the next connection.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "link/link.h"
#include "platform/result.h"

namespace merpsion {

inline constexpr const char* kMountTitle = "Psion link";
// The program, beside this one, that does the file work on the mount.
inline constexpr const char* kMountWorkerProgram = "merpsion-mount-worker";
// The folder under the palmtop's folder that receives a new set first.
inline constexpr const char* kSendStagingFolder = "mpnew";

// What a failed step on the mount comes to: not connected for a device
// that is not there, a full drive for no space, else the path and the
// system's words (the failure's reason), told apart by the failure's code.
LinkRun mountFaultRun(const platform::Status& failure, const std::string& path,
                      const std::string& drive);

// "1 second", "60 seconds".
std::string secondsText(long long seconds);

class MountLink final : public Link {
 public:
  MountLink();
  ~MountLink() override;
  MountLink(const MountLink&) = delete;
  MountLink& operator=(const MountLink&) = delete;

  const char* title() const override { return kMountTitle; }
  LinkRun replaceSet(AppState& state, Ui& ui, SetTotals& totals) override;
  LinkRun fetchFiles(AppState& state, Ui& ui, const std::vector<std::string>& patterns,
                     const std::string& dir, std::vector<PalmtopListing>& listings,
                     ConnectPrompt prompt) override;
  LinkRun deleteFiles(AppState& state, Ui& ui, const std::vector<std::string>& names,
                      ConnectPrompt prompt) override;
  bool canDelete(std::string_view name) const override;
  std::string whyNotDeletable() const override { return "its name is not a plain file name"; }

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace merpsion
