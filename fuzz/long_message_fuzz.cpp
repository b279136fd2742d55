// SPDX-License-Identifier: GPL-3.0-or-later
// The long-message reader: a Mes2 name and a file's contents. The name may
// point anywhere; only a regular file inside the store directory is read,
// and what comes out is whole counted lines within the message limit.
//
// Input: the name up to the first LF, then the contents of the one file the
// store directory holds, LONG\F.TXT. Beside the store directory lies a file
// no name may reach.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/message_text.h"
#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "platform/files.h"

namespace {

using namespace merpsion;

constexpr std::string_view kOutside = "\x01outside the store\x02";

struct Dirs {
  std::string store;
};

const Dirs& dirs() {
  static const Dirs d = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "long-message-fuzz-XXXXXX").string();
    char* name = mkdtemp(pattern.data());
    if (!name) std::abort();
    Dirs out{std::string(name) + "/store"};
    if (!platform::makeDirectory(out.store)) std::abort();
    if (!platform::makeDirectory(out.store + "/LONG")) std::abort();
    if (!platform::writeFile(std::string(name) + "/SECRET.TXT", kOutside)) std::abort();
    if (!platform::writeFile(out.store + "SECRET.TXT", kOutside))
      std::abort();  // a sibling of the store directory
    return out;
  }();
  return d;
}

// The bytes of a message file in memory, each counted line as the palmtop
// encodes it.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  void countedLine(std::string_view line) override { text += palmtop::encodeCountedLine(line); }
  void fieldLine(std::string_view label, std::string_view field) override {
    std::string line(label);
    palmtop::appendFieldText(line, field);
    countedLine(line);
  }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string_view name = input.substr(0, lf);
  const std::string_view contents =
      lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  const Dirs& d = dirs();
  if (!platform::writeFile(d.store + "/LONG/F.TXT", contents)) std::abort();

  StringSink sink;
  MessageWriter writer(sink, 0);
  writeLongMessage(d.store, name, writer);
  const MessagePosition pos = writer.finish();
  if (pos.lineCount > 999 || pos.next != sink.text.size()) __builtin_trap();
  // Every line is a line of the one file inside the store (or says the text
  // could not be read): none comes from the file outside.
  std::size_t at = 0;
  const bool ownMarker = contents.find(kOutside) != std::string_view::npos;
  for (std::uint32_t i = 0; i < pos.lineCount; ++i) {
    const auto line = palmtop::decodeCountedLine(sink.text, at);
    if (!line) __builtin_trap();
    if (!ownMarker && line->find(kOutside) != std::string::npos) __builtin_trap();
  }
  if (sink.text.size() - at != 2) __builtin_trap();

  // The reader with a small limit reads no further than it.
  std::FILE* file = std::fopen((d.store + "/LONG/F.TXT").c_str(), "rb");
  if (!file) std::abort();
  StringSink small;
  MessageWriter limited(small, 0);
  copyLongMessage(file, limited, 100);
  std::fclose(file);
  const MessagePosition p = limited.finish();
  std::size_t bytes = 0;
  at = 0;
  for (std::uint32_t i = 0; i < p.lineCount; ++i) {
    const auto line = palmtop::decodeCountedLine(small.text, at);
    if (!line) __builtin_trap();
    bytes += line->size();
  }
  if (bytes > 100) __builtin_trap();
  return 0;
}
