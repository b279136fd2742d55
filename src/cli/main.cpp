// merpsion-cli: the desktop program's operations without windows.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/sender_identity.h"
#include "app/startup.h"
#include "cli/commands.h"
#include "merpsion/version.h"

namespace {

const char* kUsage =
    "usage: merpsion-cli COMMAND [OPTIONS]\n"
    "       merpsion-cli --version\n"
    "Runs in the program directory (the current directory), on its merpsion.ini.\n"
    "\n"
    "commands:\n"
    "  setup --merrowdir DIR [--rcomdir DIR] [--model 3a|siena|5] [--drive N]\n"
    "  get-messages [--group NAME]... [--all-groups] [--no-mail] [--include-read-news]\n"
    "  send [--yes]\n"
    "  fetch-replies [--yes]\n"
    "  load-replies\n"
    "  reconcile [--yes]\n"
    "\n"
    "exit status: 0 done, 1 a problem or cancelled, 2 usage error\n";

using merpsion::cli::Args;

int runStarted(int (*command)(merpsion::AppState&, merpsion::cli::CliUi&, Args), Args args) {
  merpsion::AppState state;
  merpsion::settleWorkingDirectories(state, merpsion::programDirectory());
  merpsion::cli::CliUi ui;
  if (!merpsion::readSettingsFile(state) || state.settings.merrowdir.empty()) {
    ui.messageBox(
        "There is no settings file with the store's directory here; run merpsion-cli setup "
        "--merrowdir DIR first.",
        "MerPsion Setup", merpsion::BoxIcon::Stop);
    return 1;
  }
  merpsion::finishStartup(state);
  merpsion::loadSenderIdentity(state);
  return command(state, ui, std::move(args));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("merpsion-cli %s\n", merpsion::kVersion);
    return 0;
  }
  const std::string command = argv[1];
  Args args(argv + 2, argv + argc);
  try {
    if (command == "setup") return merpsion::cli::setupCommand(std::move(args));
    if (command == "get-messages")
      return runStarted(merpsion::cli::getMessagesCommand, std::move(args));
    if (command == "send") return runStarted(merpsion::cli::sendCommand, std::move(args));
    if (command == "fetch-replies")
      return runStarted(merpsion::cli::fetchRepliesCommand, std::move(args));
    if (command == "load-replies")
      return runStarted(merpsion::cli::loadRepliesCommand, std::move(args));
    if (command == "reconcile") return runStarted(merpsion::cli::reconcileCommand, std::move(args));
    throw merpsion::cli::UsageError("unknown command \"" + command + "\"");
  } catch (const merpsion::cli::UsageError& e) {
    std::fprintf(stderr, "merpsion-cli: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    // Operations report their own faults; this is the last line of defence.
    std::fprintf(stdout, "MerPsion: %s\n", e.what());
    return 1;
  }
}
