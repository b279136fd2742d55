/*
 * Answers each link request with failure: sending and fetching return Outcome::Problem without
 * using their arguments, and the launcher starts no program.
 */
#include "link/fetch_replies.h"
#include "link/send_files.h"
#include "platform/process.h"

namespace merpsion {

Outcome sendFilesToPsion(AppState&, Ui&, RcomRunner&) {
  return Outcome::Problem;
}
Outcome fetchReplies(AppState&, Ui&, RcomRunner&) {
  return Outcome::Problem;
}

}  // namespace merpsion

namespace merpsion::platform {
ProcessLauncher& systemLauncher() {
  struct None final : ProcessLauncher {
    std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>&,
                                        std::string& error) override {
      error = "The program " + program + " could not be started.";
      return nullptr;
    }
  };
  // Static, because the function returns a reference that must outlive the call.
  static None none;
  return none;
}
}  // namespace merpsion::platform
