// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the command line, and the usage and help texts.
#include <algorithm>
#include <string>
#include <vector>

#include "app/setup.h"
#include "cli/commands.h"
#include "palmtop/models.h"

namespace merpsion::cli {

namespace {

// Turns the program's arguments into a CommandLine and builds the usage and help texts. One table
// of commands serves both: a command's name must be found in it, and the texts print its synopses,
// summaries and options. Which options a command takes is decided apart from the table, in the
// loop of readCommandLine, so a new option has to be added in both places. Bad input leaves by
// throwing UsageError, so a returned CommandLine has passed the checks here.
struct CommandInfo {
  std::string name;
  std::string synopsis;  // the options after the name
  std::string summary;
  std::string options;  // one option a line, "" when it takes none
};

// The sync entry of the table spells these four lines out again, so a change here has to be made
// there too.
constexpr const char* kSelectionOptions =
    "  --group NAME          take the subscribed newsgroup NAME (again for more)\n"
    "  --all-groups          take every subscribed newsgroup\n"
    "  --no-mail             leave the unread mail out\n"
    "  --include-read-news   take read newsgroup messages too\n";

// "3a|siena|5", from the table of models.
std::string modelNames() {
  std::string names;
  for (const auto& m : palmtop::models()) {
    if (!names.empty()) names += '|';
    names += m.name;
  }
  return names;
}

// Built from the table of models, so a model added there appears in the help by itself. Three
// descriptions are joined as "A, B or C"; drives are numbered from 1 within each model, and models
// are parted by semicolons.
std::string setupOptions() {
  std::string described, drives;
  const auto& all = palmtop::models();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) described += i + 1 == all.size() ? " or " : ", ";
    described += all[i].description;
    if (i > 0) drives += "; ";
    drives += all[i].name;
    drives += ':';
    for (std::size_t d = 0; d < all[i].drives.size(); ++d)
      drives += (d == 0 ? " " : ", ") + std::to_string(d + 1) + " " + all[i].drives[d].letter;
  }
  // Padded to 24 characters to line up with the fixed lines. With the names "3a|siena|5" the
  // option is 20 characters long and gets 4 spaces; from 24 on, one space still parts it from its
  // text.
  const std::string modelOption = "  --model " + modelNames();
  return "  --merrowdir DIR       the directory that holds merrow.mdb\n"
         "  --rcomdir DIR         the directory of the link program rcom (kept when not given)\n"
         "  --link rcom|mount     reach the palmtop through rcom, or on the directory where\n"
         "                        plptools mounts it (kept when not given)\n"
         "  --mount DIR           where the palmtop is mounted (~/psion; kept when not given)\n" +
         modelOption + std::string(modelOption.size() < 24 ? 24 - modelOption.size() : 1, ' ') +
         "the palmtop: " + described +
         "\n"
         "  --drive N             the palmtop drive, its place in the model's list from 1\n"
         "                        (" +
         drives +
         ");\n"
         "                        a model given without --drive takes its first drive\n";
}

// The table is built on the first call and kept until the program ends, so the pointers that
// findCommand returns stay valid.
const std::vector<CommandInfo>& commands() {
  static const std::vector<CommandInfo> all{
      {"setup",
       "--merrowdir DIR [--rcomdir DIR] [--link rcom|mount] [--mount DIR] [--model " +
           modelNames() + "]\n      [--drive N]",
       "Writes merpsion.ini as a confirmed Setup dialog does.", setupOptions()},
      {"get-messages", "[--group NAME]... [--all-groups] [--no-mail] [--include-read-news]",
       "Writes the palmtop's message files and lists into topsion; with no option the\n"
       "first subscribed newsgroup, unread news only, with the unread mail.",
       kSelectionOptions},
      {"send", "[--yes]",
       "Replaces the set on the palmtop with topsion's and checks the byte totals.",
       "  --yes                 answer OK to \"Please connect your Psion\"\n"},
      {"fetch-replies", "[--yes]", "Brings the replies written on the palmtop into frompsi.",
       "  --yes                 answer OK to \"Please connect your Psion\"\n"},
      {"load-replies", "", "Stores every reply of frompsi as an outgoing message of the store.",
       ""},
      {"reconcile", "[--yes]",
       "Fetches the lists back from the palmtop and sets the store's read flags from\n"
       "their marks.",
       "  --yes                 answer OK to \"Please connect your Psion\"\n"},
      {"sync", "[--yes] [--group NAME]... [--all-groups] [--no-mail] [--include-read-news]",
       "The whole round in its safe order: fetch-replies, load-replies, reconcile,\n"
       "get-messages, send, under one lock of the program directory. The first step\n"
       "that ends with a problem stops the round. With no selection option the\n"
       "newsgroups and tick boxes of the last get-messages are taken again.",
       "  --yes                 answer OK to every question\n"
       "  --group NAME          take the subscribed newsgroup NAME (again for more)\n"
       "  --all-groups          take every subscribed newsgroup\n"
       "  --no-mail             leave the unread mail out\n"
       "  --include-read-news   take read newsgroup messages too\n"},
      {"list-groups", "", "Lists the subscribed newsgroups with their unread and total counts.",
       ""},
  };
  return all;
}

// The name must match exactly, upper and lower case included. Null means there is no such command,
// and callers use that as their test.
const CommandInfo* findCommand(std::string_view name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// Reads "--name VALUE" pairs and flags of one command.
class OptionReader {
 public:
  // Holds a reference to the arguments, not a copy, so they must outlive the reader. The start is
  // the index of the first argument to read, 1 when the command's name is skipped.
  OptionReader(const Args& args, std::size_t start, std::string command)
      : args_(args), i_(start), command_(std::move(command)) {}
  bool more() const { return i_ < args_.size(); }
  // Does not check the end; ask more() first.
  const std::string& next() { return args_[i_++]; }
  // Takes the next argument whatever it looks like: after "--group", the word "--no-mail" is read
  // as a group's name, not as a flag.
  std::string value(const std::string& option) {
    if (i_ >= args_.size()) throw UsageError(option + " needs a value", command_);
    return args_[i_++];
  }
  // Never returns. A leading dash only chooses the wording; an empty argument is reported as
  // unexpected.
  [[noreturn]] void unknown(const std::string& arg) const {
    if (!arg.empty() && arg[0] == '-')
      throw UsageError("unknown option \"" + arg + "\" for " + command_, command_);
    throw UsageError("unexpected argument \"" + arg + "\"", command_);
  }

 private:
  const Args& args_;
  std::size_t i_;
  std::string command_;
};

// Returns false, with the reader and the selection untouched, when the argument is not a selection
// option, so that the caller can go on to its other tests. A repeated --group adds to the list.
bool readSelectionOption(OptionReader& reader, const std::string& arg, SelectionOptions& s) {
  if (arg == "--group") {
    s.groups.push_back(reader.value(arg));
    if (s.groups.back().empty()) throw UsageError("--group needs a newsgroup name");
  } else if (arg == "--all-groups") {
    s.allGroups = true;
  } else if (arg == "--no-mail") {
    s.noMail = true;
  } else if (arg == "--include-read-news") {
    s.includeReadNews = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// A name not in the table gets the general usage line instead of an error.
std::string commandUsage(std::string_view command) {
  const CommandInfo* c = findCommand(command);
  if (!c) return "usage: merpsion-cli COMMAND [OPTIONS]\n";
  std::string out = "usage: merpsion-cli " + std::string(c->name);
  if (!c->synopsis.empty()) {
    out += ' ';
    out += c->synopsis;
  }
  return out + "\n";
}

std::string commandHelp(std::string_view command) {
  const CommandInfo* c = findCommand(command);
  if (!c) return usageText();
  std::string out = commandUsage(command) + std::string(c->summary) + "\n";
  // The heading fits even a command without options of its own, since --help always follows.
  out += "\noptions:\n";
  out += std::string(c->options);
  out += "  --help                print this help\n";
  return out;
}

std::string usageText() {
  std::string out =
      "usage: merpsion-cli COMMAND [OPTIONS]\n"
      "       merpsion-cli COMMAND --help | help COMMAND | --help | --version\n"
      "Runs in the program directory (the current directory), on its merpsion.ini.\n"
      "\n"
      "commands:\n";
  for (const auto& c : commands()) {
    out += "  " + std::string(c.name);
    if (!c.synopsis.empty()) {
      out += ' ';
      out += c.synopsis;
    }
    out += "\n";
  }
  out +=
      "\n"
      "exit status: 0 done, 1 a problem (or could not run), 2 a usage error,\n"
      "             3 cancelled by the user, 4 the palmtop not connected\n";
  return out;
}

// Problem leaves the switch instead of returning, so a value that matches no case also ends as a
// problem and not as success.
int exitStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return kExitDone;
    case Outcome::Cancelled:
      return kExitCancelled;
    case Outcome::NotConnected:
      return kExitNotConnected;
    case Outcome::Problem:
      break;
  }
  return kExitProblem;
}

// Goes from the forms without a command to the command's name, its --help and then its options;
// the first error found is thrown. Checks that concern two options wait until after the loop,
// because options may come in any order.
CommandLine readCommandLine(const Args& args) {
  CommandLine line;
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    line.kind = CommandLine::Kind::Help;
    if (args.size() > 1) throw UsageError("unexpected argument \"" + args[1] + "\"");
    return line;
  }
  if (first == "--version") {
    line.kind = CommandLine::Kind::Version;
    if (args.size() > 1) throw UsageError("unexpected argument \"" + args[1] + "\"");
    return line;
  }
  // "help" alone leaves the command unset, while "help send" sets it once the name is found in the
  // table.
  if (first == "help") {
    line.kind = CommandLine::Kind::Help;
    if (args.size() > 2) throw UsageError("unexpected argument \"" + args[2] + "\"");
    if (args.size() == 2) {
      if (!findCommand(args[1])) throw UsageError("unknown command \"" + args[1] + "\"");
      line.command = args[1];
    }
    return line;
  }
  if (!findCommand(first)) {
    if (!first.empty() && first[0] == '-') throw UsageError("unknown option \"" + first + "\"");
    throw UsageError("unknown command \"" + first + "\"");
  }
  line.command = first;
  // --help anywhere among a command's arguments asks for its help.
  if (std::find(args.begin() + 1, args.end(), "--help") != args.end()) {
    line.kind = CommandLine::Kind::Help;
    return line;
  }

  OptionReader reader(args, 1, first);
  const bool takesYes =
      first == "send" || first == "fetch-replies" || first == "reconcile" || first == "sync";
  const bool takesSelection = first == "get-messages" || first == "sync";
  bool merrowGiven = false;
  while (reader.more()) {
    const std::string arg = reader.next();
    // Each test names the commands that take the option, so "--yes" after "setup" falls through to
    // unknown(). The selection branch has an empty body because readSelectionOption has already
    // stored what it read.
    if (takesYes && arg == "--yes") {
      line.yes = true;
    } else if (takesSelection && readSelectionOption(reader, arg, line.selection)) {
    } else if (first == "setup" && arg == "--merrowdir") {
      line.setup.merrowdir = reader.value(arg);
      merrowGiven = true;
    } else if (first == "setup" && arg == "--rcomdir") {
      line.setup.rcomdir = reader.value(arg);
    } else if (first == "setup" && arg == "--link") {
      const std::string link = reader.value(arg);
      if (link != "rcom" && link != "mount")
        throw UsageError("--link takes rcom or mount, not \"" + link + "\"", first);
      line.setup.link = link;
    } else if (first == "setup" && arg == "--mount") {
      line.setup.mount = reader.value(arg);
    } else if (first == "setup" && arg == "--model") {
      const std::string model = reader.value(arg);
      if (!palmtop::modelNamed(model))
        throw UsageError("--model takes " + modelNames() + ", not \"" + model + "\"", first);
      line.setup.model = model;
    } else if (first == "setup" && arg == "--drive") {
      const std::string drive = reader.value(arg);
      const std::size_t most = palmtop::mostDrives();
      // The order matters: length and digits are checked before std::stoul, which therefore can
      // neither throw nor overflow. If the most were 4, "0" and "04" would pass, while "5", "-1"
      // and "123" would be refused.
      if (drive.empty() || drive.size() > 2 ||
          !std::all_of(drive.begin(), drive.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoul(drive) > most)
        throw UsageError("--drive takes a drive's place in the model's list (0 to " +
                             std::to_string(most) + "), not \"" + drive + "\"",
                         first);
      line.setup.drive = std::stoi(drive);
    } else {
      reader.unknown(arg);
    }
  }
  if (line.selection.allGroups && !line.selection.groups.empty())
    throw UsageError("--all-groups and --group exclude each other", first);
  if (first == "setup") {
    // An empty value for --merrowdir is refused just like a missing option.
    if (!merrowGiven || line.setup.merrowdir.empty())
      throw UsageError("setup needs --merrowdir DIR", first);
    // The loop checked the drive only against the longest list of any model. Here the named model
    // decides: with 2 drives, 3 is refused even if another model has it. The lookup cannot give
    // null, as the loop accepted the name. Without --model, setupStep compares the drive with the
    // model of the settings.
    if (line.setup.model && line.setup.drive) {
      const std::size_t entries = palmtop::modelNamed(*line.setup.model)->drives.size();
      if (static_cast<std::size_t>(*line.setup.drive) > entries)
        throw UsageError(
            "--drive takes 0 to " + std::to_string(entries) + " for the model " + *line.setup.model,
            first);
    }
  }
  return line;
}

// Null when no --model was given; setupStep then keeps the model and drive of the settings.
PsionModel setupModel(const SetupOptions& options) {
  if (!options.model) return nullptr;
  return palmtop::modelNamed(*options.model);
}

}  // namespace merpsion::cli
