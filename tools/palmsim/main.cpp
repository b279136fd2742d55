// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-palmsim: plays the palmtop's reader on a directory that holds the
// palmtop's \merpsion.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "merpsion/version.h"
#include "palmsim/palmsim.h"
#include "platform/console.h"

namespace {

const char* kUsage =
    "usage: merpsion-palmsim mark DIR [--all] [--every N] [--id MESSAGE-ID]...\n"
    "                            [--group-read N]... [--percent P --seed S]\n"
    "       merpsion-palmsim reply DIR [--count N] [--seed S] [--to ADDRESS | --newsgroup NAME]\n"
    "       merpsion-palmsim --help | --version\n"
    "DIR is the directory playing the palmtop's \\merpsion.\n"
    "mark: turns the unread mark \"*\" of chosen message records in subjects.lst into \" \",\n"
    "  and column 13 of chosen group lines of grouplst.lst into \"D\" (group all read);\n"
    "  --every N marks records N, 2N, ...; --percent marks records drawn from the seed.\n"
    "reply: writes N reply files repNNNN.rep under the first free numbers, the same\n"
    "  texts for the same seed.\n";

// Returns 2 so that a caller can tell a bad command line from a run that failed, which ends with
// 1. The text goes to stderr, whereas --help prints the same usage to stdout and ends with 0.
int usage(const char* why) {
  std::fprintf(stderr, "merpsion-palmsim: %s\n%s", why, kUsage);
  return 2;
}

// Accepts only text that strtoll reads to its end: "12x" stops at the x and is refused, and "-3"
// parses but fails the sign test. The empty text is refused first, because strtoll would give 0
// with end on the terminator, which would pass as a number. out may be overwritten even when the
// result is false.
bool number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const merpsion::platform::Utf8Arguments utf8(argc, argv);
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("merpsion-palmsim %s\n", merpsion::kVersion);
    return 0;
  }
  // From here on argv[1] and argv[2] exist. With exactly three arguments the range for args is
  // empty, so both subcommands run with their default choices.
  if (argc < 3) return usage("a subcommand and a directory are needed");
  const std::string command = argv[1];
  const std::string dir = argv[2];
  std::vector<std::string> args(argv + 3, argv + argc);
  // Moves i onto the option's value, so the loop's own ++i then lands on the next option: for
  // "--every 5" at index 0, i becomes 1, n becomes 5 and parsing goes on at 2. When the option
  // comes last, i stays put and the result is false.
  auto value = [&](std::size_t& i, long long& n) {
    return i + 1 < args.size() && number(args[++i], n);
  };

  if (command == "mark") {
    merpsion::palmsim::MarkChoice choice;
    for (std::size_t i = 0; i < args.size(); ++i) {
      long long n = 0;
      if (args[i] == "--all") {
        choice.all = true;
      } else if (args[i] == "--every") {
        if (!value(i, n) || n == 0) return usage("--every needs a number above 0");
        choice.every = static_cast<int>(n);
      } else if (args[i] == "--id") {
        if (i + 1 >= args.size()) return usage("--id needs a message ID");
        choice.messageIds.push_back(args[++i]);
      } else if (args[i] == "--group-read") {
        if (!value(i, n) || n == 0) return usage("--group-read needs a group number");
        choice.groupsAllRead.push_back(static_cast<int>(n));
      } else if (args[i] == "--percent") {
        // Negative numbers have already been refused by number(), so only the upper bound is
        // tested here; 0 and 100 both pass.
        if (!value(i, n) || n > 100) return usage("--percent needs 0 to 100");
        choice.percent = static_cast<int>(n);
      } else if (args[i] == "--seed") {
        if (!value(i, n)) return usage("--seed needs a number");
        choice.seed = static_cast<std::uint64_t>(n);
      } else {
        return usage(("unknown option " + args[i]).c_str());
      }
    }
    // Reached only once every option has parsed, so a mistake late in the command line ends the
    // run before markRead is called on the directory.
    const auto r = merpsion::palmsim::markRead(dir, choice);
    if (!r.error.empty()) {
      std::fprintf(stderr, "merpsion-palmsim: %s\n", r.error.c_str());
      return 1;
    }
    std::printf("Marked %d message%s read and %d group%s all read.\n", r.messagesMarked,
                r.messagesMarked == 1 ? "" : "s", r.groupsMarked, r.groupsMarked == 1 ? "" : "s");
    return 0;
  }
  if (command == "reply") {
    merpsion::palmsim::ReplyChoice choice;
    for (std::size_t i = 0; i < args.size(); ++i) {
      long long n = 0;
      if (args[i] == "--count") {
        if (!value(i, n) || n > 9999) return usage("--count needs 0 to 9999");
        choice.count = static_cast<int>(n);
      } else if (args[i] == "--seed") {
        if (!value(i, n)) return usage("--seed needs a number");
        choice.seed = static_cast<std::uint64_t>(n);
      } else if (args[i] == "--to" && i + 1 < args.size()) {
        // The bounds test in the condition keeps this read inside args; a trailing --to without a
        // value falls through to the last branch and ends with the usage text.
        choice.to = args[++i];
      } else if (args[i] == "--newsgroup" && i + 1 < args.size()) {
        choice.newsgroup = args[++i];
      } else {
        return usage(("unknown option " + args[i]).c_str());
      }
    }
    std::string error;
    const auto names = merpsion::palmsim::writeReplies(dir, choice, error);
    // Names are printed before the error is looked at, so whatever writeReplies returned is still
    // listed when it also reports a failure.
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    if (!error.empty()) {
      std::fprintf(stderr, "merpsion-palmsim: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return usage(("unknown subcommand " + command).c_str());
}
