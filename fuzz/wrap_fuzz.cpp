// SPDX-License-Identifier: GPL-3.0-or-later
// Body texts through the screen-width wrap (and the message writer's wrap as
// it reads the text, which must write the same lines), and counted lines
// written and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/message_text.h"
#include "export/wrap_text.h"
#include "palmtop/counted_line.h"

namespace {

// Removes every CR LF pair.
std::string withoutLineEnds(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// A message file's bytes, kept.
class Bytes final : public merpsion::ByteSink {
 public:
  void write(std::string_view bytes) override { out.append(bytes); }
  void countedLine(std::string_view text) override {
    out += merpsion::palmtop::encodeCountedLine(text);
  }
  void fieldLine(std::string_view label, std::string_view field) override {
    out += merpsion::palmtop::encodeCountedLine(std::string(label) + std::string(field));
  }
  std::string out;
};

std::size_t count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string_view::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes are the width, as a signed number (0 and below too).
  const int width = static_cast<std::int16_t>(data[0] | (data[1] << 8)) % 300;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string wrapped = merpsion::wrapText(text, width);
  {
    Bytes once, twice;
    merpsion::MessageWriter reading(once, 0), made(twice, 0);
    reading.wrappedLine(text, width);
    made.line(merpsion::needsWrap(text, width) ? wrapped : std::string(text));
    const auto a = reading.finish(), b = made.finish();
    if (once.out != twice.out || a.lineCount != b.lineCount || a.next != b.next) __builtin_trap();
  }
  // Only CR LF pairs are inserted.
  if ((wrapped.size() - text.size()) % 2 != 0 ||
      count(wrapped, "\r\n") - count(text, "\r\n") != (wrapped.size() - text.size()) / 2 ||
      withoutLineEnds(wrapped) != withoutLineEnds(text))
    __builtin_trap();
  // Every line ended by LF is at most width characters besides its CR LF.
  if (width >= 1) {
    std::size_t p = 0;
    for (std::size_t lf = wrapped.find('\n'); lf != std::string::npos; lf = wrapped.find('\n', p)) {
      if (lf + 1 - p > static_cast<std::size_t>(width) + 2) __builtin_trap();
      p = lf + 1;
    }
  } else if (wrapped != text) {
    __builtin_trap();
  }
  // A counted line reads back as its text, and so do two in a row.
  const std::string bytes =
      merpsion::palmtop::encodeCountedLine(text) + merpsion::palmtop::encodeCountedLine("");
  std::size_t pos = 0;
  const auto back = merpsion::palmtop::decodeCountedLine(bytes, pos);
  if (!back || *back != text || bytes.size() - pos != 7) __builtin_trap();
  // Reading any bytes as counted lines never runs past them.
  pos = 0;
  while (merpsion::palmtop::decodeCountedLine(text, pos)) {
  }
  if (pos > text.size()) __builtin_trap();
  return 0;
}
