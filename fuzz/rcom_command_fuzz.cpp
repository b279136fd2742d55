// The stand-in's reading of a command file, line by line (read only: nothing
// is carried out here).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rcom/rcom_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string error;
    const auto command = merpsion::rcom::parseCommand(text.substr(start, end - start), error);
    if (command) {
      const std::size_t want = command->kind == merpsion::rcom::Command::Kind::Del ? 1 : 2;
      if (command->paths.size() != want || !error.empty()) __builtin_trap();
      for (const auto& p : command->paths)
        if (p.empty()) __builtin_trap();
    }
    start = end + 1;
  }
  return 0;
}
