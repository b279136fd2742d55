// merpsion-storemaker: writes a realistic demo merrow.mdb (and its long-message
// files) into a directory, for demos, whole-cycle tests and benchmarks.

#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "storemaker/store_maker.h"

namespace {

constexpr const char* kUsage =
    "usage: merpsion-storemaker DIR [--seed N] [--groups N] [--messages N]\n"
    "                           [--unread FRACTION] [--no-long]\n"
    "Writes DIR/merrow.mdb, a demo message store with Mail and N newsgroups\n"
    "(default: seed 1, 6 groups, 240 messages, unread 0.6, with long messages).\n";

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

int usageError(const std::string& problem) {
  std::cerr << "merpsion-storemaker: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  merpsion::storemaker::DemoOptions options;
  std::optional<std::string> dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--no-long") {
      options.longMessages = false;
      continue;
    }
    if (arg == "--seed" || arg == "--groups" || arg == "--messages" || arg == "--unread") {
      if (i + 1 >= argc) return usageError(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      const std::string bad = "bad value for " + std::string(arg) + ": " + std::string(value);
      if (arg == "--seed") {
        const auto n = parseNumber<unsigned>(value);
        if (!n) return usageError(bad);
        options.seed = *n;
      } else if (arg == "--unread") {
        const auto f = parseNumber<double>(value);
        if (!f || !(*f >= 0.0 && *f <= 1.0)) return usageError(bad + " (0 to 1)");
        options.unreadShare = *f;
      } else {
        const auto n = parseNumber<int>(value);
        if (!n || *n < 0) return usageError(bad);
        (arg == "--groups" ? options.groups : options.messages) = *n;
      }
      continue;
    }
    if (arg.size() > 1 && arg.front() == '-')
      return usageError("unknown option " + std::string(arg));
    if (dir) return usageError("more than one directory given");
    dir = std::string(arg);
  }
  if (!dir || dir->empty()) return usageError("no directory given");

  try {
    merpsion::storemaker::writeDemoStore(*dir, options);
  } catch (const std::exception& e) {
    std::cerr << "merpsion-storemaker: " << e.what() << "\n";
    return 1;
  }
  const std::string path = (std::filesystem::path(*dir) / "merrow.mdb").string();
  std::cout << "Wrote " << path << ": " << options.messages
            << (options.messages == 1 ? " message" : " messages") << " in Mail and "
            << options.groups << (options.groups == 1 ? " group" : " groups")
            << (options.longMessages ? "" : ", no long messages") << "\n";
  return 0;
}
