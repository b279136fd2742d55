// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's reading of a command file, line by line (read only: nothing
// is carried out here).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "rcom/rcom_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  merpsion::platform::LineReader lines(text);
  while (lines.more()) {
    std::string error;
    const auto command = merpsion::rcom::parseCommand(lines.nextRaw(), error);
    if (command) {
      const std::size_t want = command->kind == merpsion::rcom::Command::Kind::Del ? 1 : 2;
      if (command->paths.size() != want || !error.empty()) __builtin_trap();
      for (const auto& p : command->paths)
        if (p.empty()) __builtin_trap();
    }
  }
  return 0;
}
