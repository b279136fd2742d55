// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-storemaker: writes a realistic demo merrow.mdb (and its long-message
// files) into a directory, for demos, whole-cycle tests and benchmarks.

#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "merpsion/version.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"
#include "storemaker/store_maker.h"

namespace {

// Turns the command line into DemoOptions, has the demo store written and then reports what the
// finished file holds. The arguments are checked in full before the disk is touched, and an
// existing store stops the run unless --force is given. After writing, summary opens the file
// again and counts its records, so the printed figures come from the store itself and not from the
// options. The exit code is 0 for success, 1 for a failure to read or write and 2 for a wrong
// command line.
constexpr const char* kUsage =
    "usage: merpsion-storemaker DIR [--seed N] [--groups N] [--messages N]\n"
    "                           [--unread FRACTION] [--no-long] [--force]\n"
    "       merpsion-storemaker --help | --version\n"
    "Writes DIR/merrow.mdb, a demo message store with Mail and N newsgroups\n"
    "(default: seed 1, 6 groups, 240 messages in all, unread 0.6, with long\n"
    "messages). An existing DIR/merrow.mdb is replaced only with --force.\n";

// "240 messages (150 unread): 80 in Mail, 160 in 6 newsgroups", counted in
// the store written.
std::string summary(const std::string& path) {
  // A store it cannot open, list or count is reported by the caller as any
  // other failure.
  const auto opened = merpsion::store::Database::open(path);
  if (!opened) throw std::runtime_error(opened.reason());
  const merpsion::store::Database& db = **opened;
  std::uint64_t mail = 0, news = 0, unread = 0;
  int groups = 0;
  const auto tables = db.tables();
  if (!tables) throw std::runtime_error(tables.reason());
  for (const auto& table : *tables) {
    // These two tables hold no received messages. Every other table except Mail counts as a
    // newsgroup, so a new kind of table in the store has to be excluded here as well.
    if (table == "INI Info" || table == "Outgoing") continue;
    const auto counted = db.countRecords(table);
    if (!counted) throw std::runtime_error(counted.reason());
    const merpsion::store::TableCounts& counts = *counted;
    unread += counts.unread;
    if (table == "Mail") {
      mail += counts.records;
    } else {
      news += counts.records;
      ++groups;
    }
  }
  // Only 1 takes the singular, so zero reads "0 messages".
  auto plural = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return plural(mail + news, "message", "messages") + " (" + std::to_string(unread) +
         " unread): " + std::to_string(mail) + " in Mail, " + std::to_string(news) + " in " +
         plural(static_cast<std::uint64_t>(groups), "newsgroup", "newsgroups");
}

// Accepts a number only when it is the whole text: "12x" stops before the end, and a value too big
// for the type sets ec. from_chars skips no spaces and takes no plus sign, and for an unsigned
// type it refuses a minus sign too.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Returns the exit code so that main can report and leave in one statement.
int usageError(const std::string& problem) {
  std::cerr << "merpsion-storemaker: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const merpsion::platform::Utf8Arguments utf8(argc, argv);
  merpsion::storemaker::DemoOptions options;
  std::optional<std::string> dir;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Acts as soon as it is reached: a mistake earlier on the line is reported first, and later
    // arguments are not looked at.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "merpsion-storemaker " << merpsion::kVersion << "\n";
      return 0;
    }
    if (arg == "--force") {
      force = true;
      continue;
    }
    if (arg == "--no-long") {
      options.longMessages = false;
      continue;
    }
    if (arg == "--seed" || arg == "--groups" || arg == "--messages" || arg == "--unread") {
      if (i + 1 >= argc) return usageError(std::string(arg) + " needs a value");
      // Takes the next argument whatever it looks like, so "--seed --force" is a bad value for
      // --seed and does not set force.
      const std::string_view value = argv[++i];
      const std::string bad = "bad value for " + std::string(arg) + ": " + std::string(value);
      if (arg == "--seed") {
        const auto n = parseNumber<unsigned>(value);
        if (!n) return usageError(bad);
        options.seed = *n;
      } else if (arg == "--unread") {
        const auto f = parseNumber<double>(value);
        // Written as a negated range test because from_chars can parse "nan", which fails both
        // comparisons and is refused this way.
        if (!f || !(*f >= 0.0 && *f <= 1.0)) return usageError(bad + " (0 to 1)");
        options.unreadShare = *f;
      } else {
        const auto n = parseNumber<int>(value);
        // A minus sign parses for int, so negative counts need their own test.
        if (!n || *n < 0) return usageError(bad);
        (arg == "--groups" ? options.groups : options.messages) = *n;
      }
      continue;
    }
    // A lone "-" is not taken as an option and passes as a directory name.
    if (arg.size() > 1 && arg.front() == '-')
      return usageError("unknown option " + std::string(arg));
    if (dir) return usageError("more than one directory given");
    dir = std::string(arg);
  }
  // An empty argument does set dir, hence the second test.
  if (!dir || dir->empty()) return usageError("no directory given");
  // Has to come before writeDemoStore, because the StoreWriter constructor deletes a store file
  // already there. A directory that does not exist yet holds nothing to protect.
  if (!force && merpsion::platform::isDirectory(*dir)) {
    const auto existing =
        merpsion::platform::listFiles(*dir, merpsion::store::kStoreFileName, true);
    if (!existing) {
      std::cerr << "merpsion-storemaker: " << *dir << " cannot be read: " << existing.reason()
                << "; nothing was written\n";
      return 1;
    }
    if (!existing->empty()) {
      std::cerr << "merpsion-storemaker: " << merpsion::platform::joinPath(*dir, existing->front())
                << " exists; nothing was written (--force replaces it)\n";
      return 1;
    }
  }

  try {
    merpsion::storemaker::writeDemoStore(*dir, options);
  } catch (const std::exception& e) {
    std::cerr << "merpsion-storemaker: " << e.what() << "\n";
    return 1;
  }
  // Built the same way as StoreWriter builds its path, so that summary opens the very file just
  // written.
  const std::string path =
      merpsion::platform::joinPath(merpsion::platform::removeTrailingSeparator(*dir),
                                   std::string(merpsion::store::kStoreFileName));
  // Kept apart from the first try because the store is already on disk here: a failure still exits
  // with 1, but the message says that the file was written.
  try {
    std::cout << "Wrote " << path << ": " << summary(path)
              << (options.longMessages ? "" : ", no long messages") << "\n";
  } catch (const std::exception& e) {
    std::cerr << "merpsion-storemaker: " << path
              << " was written but cannot be read back: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
