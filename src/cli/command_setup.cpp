/*
 * Lays setup's options over the settings already stored and has applySetup carry out the result.
 * takeOption removes each option it knows from the arguments, so requireNoMoreArgs must come after
 * the last of them. Malformed input leaves as a UsageError before applySetup is called; an error
 * text from applySetup gives status 1.
 */
#include <optional>

#include "app/setup.h"
#include "app/startup.h"
#include "cli/commands.h"

namespace merpsion::cli {

namespace {

// Takes "--name VALUE" out of args.
std::optional<std::string> takeOption(Args& args, const std::string& name) {
  std::optional<std::string> value;
  // No increment here: after an erase the next argument has moved to position i. A repeated option
  // is removed each time and its last value wins.
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == name) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  return value;
}

}  // namespace

int setupCommand(Args args) {
  const auto merrowdir = takeOption(args, "--merrowdir");
  const auto rcomdir = takeOption(args, "--rcomdir");
  const auto model = takeOption(args, "--model");
  const auto drive = takeOption(args, "--drive");
  requireNoMoreArgs(args);
  if (!merrowdir || merrowdir->empty()) throw UsageError("setup needs --merrowdir DIR");

  AppState state;
  settleWorkingDirectories(state, programDirectory());
  readSettingsFile(state);

  SetupChoice choice;
  choice.merrowText = *merrowdir;
  // An option that was not given keeps its stored setting.
  choice.rcomText = rcomdir ? *rcomdir : state.settings.rcomdir;
  choice.model = modelOf(state.settings);
  if (model) {
    if (*model == "3a")
      choice.model = PsionModel::Series3;
    else if (*model == "siena")
      choice.model = PsionModel::Siena;
    else if (*model == "5")
      choice.model = PsionModel::Series5;
    else
      throw UsageError("--model takes 3a, siena or 5, not \"" + *model + "\"");
  }
  choice.driveflag = state.settings.driveflag;
  if (drive) {
    const std::size_t entries = choice.model ? driveEntries(*choice.model).size() : 3;
    // Exactly one digit passes: with 3 entries "0" to "3" do, while "4", "12" and "" are refused.
    if (drive->size() != 1 || (*drive)[0] < '0' ||
        static_cast<std::size_t>((*drive)[0] - '0') > entries)
      throw UsageError("--drive takes a drive's position in the model's list (0 to " +
                       std::to_string(entries) + "), not \"" + *drive + "\"");
    choice.driveflag = (*drive)[0] - '0';
  }

  CliUi ui;
  const std::string error = applySetup(state, choice);
  if (!error.empty()) {
    ui.messageBox(error, "MerPsion Setup", BoxIcon::Stop);
    return 1;
  }
  return 0;
}

}  // namespace merpsion::cli
