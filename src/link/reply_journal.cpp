// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/reply_journal.h"

#include <array>
#include <charconv>
#include <set>

#include "platform/files.h"
#include "platform/text.h"

namespace merpsion {

namespace {

// Turns a list of fetched replies into journal text and back, and answers whether a given reply is
// already on it. ReplyJournal::read hands a file's text to parse, which passes each line through
// parseLine and add into one map keyed by folded name; text walks that map and write puts the
// result on disk. Changes stay in memory until write is called. The header carries no check of its
// own: parse drops it like other unreadable lines, as it does not start with a number.
constexpr std::string_view kHeader = "MerPsion fetched replies 1";

// SHA-256 (FIPS 180-4).
class Sha256 {
 public:
  // Input may come in pieces of any length: bytes gather in block_, and each full 64 are
  // compressed at once, so used_ is below 64 whenever add returns.
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      block_[used_++] = static_cast<std::uint8_t>(c);
      if (used_ == 64) {
        compress();
        used_ = 0;
      }
    }
    length_ += bytes.size();
  }

  // Pads through add itself, which changes the state, so call it once, after the last add. For 3
  // bytes of input: 0x80 makes 4, 52 zeros bring used_ to 56, and the length fills the block.
  std::string hex() {
    // Taken before the padding, because add counts the padding bytes in length_ too.
    const std::uint64_t bits = length_ * 8;
    const char one = static_cast<char>(0x80);
    add(std::string_view(&one, 1));
    const char zero = 0;
    while (used_ != 56) add(std::string_view(&zero, 1));
    // The length goes in high byte first. Its eighth byte fills the block and sets off the last
    // compress, so state_ is final when the digits are read.
    for (int i = 7; i >= 0; --i) {
      const char b = static_cast<char>((bits >> (8 * i)) & 0xff);
      add(std::string_view(&b, 1));
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint32_t word : state_)
      for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(word >> shift) & 0xf];
    return out;
  }

 private:
  // n must lie between 1 and 31; a shift by 32 would be undefined.
  static std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  void compress() {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t w[64];
    // Words are read high byte first whatever the machine's byte order. The casts keep a byte of
    // 0x80 or more from being shifted into the sign bit of an int.
    for (std::size_t i = 0; i < 16; ++i)
      w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 |
             static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 |
             static_cast<std::uint32_t>(block_[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
                  f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::uint32_t add[8] = {a, b, c, d, e, f, g, h};
    // Adding to the old state, not replacing it, chains each block to those before it.
    for (std::size_t i = 0; i < 8; ++i) state_[i] += add[i];
  }

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

// Lower case only, as contentHash writes it: holds compares hashes as plain strings, so an
// upper-case one would not match.
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Takes both cases, though escapeName writes upper case; -1 marks anything else.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string escapeName(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // Covers CR, LF and the blank, so a name cannot break its line, and "%", so unescapeName can
    // undo it: "A B" becomes "A%20B". The unsigned value keeps bytes from 0x80 up out of this
    // branch.
    if (b <= 0x20 || b == 0x7f || c == '%') {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescapeName(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "A%20" passes with i = 1 (3 < 4), "A%2" does not (3 >= 3).
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// "SIZE HASH NAME"; nullopt for anything else.
std::optional<FetchedReply> parseLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  FetchedReply reply;
  const std::string_view size = line.substr(0, space);
  const auto [end, fault] = std::from_chars(size.data(), size.data() + size.size(), reply.size);
  // Refuses a size that overflows 64 bits, and one with something behind its digits, such as
  // "12x".
  if (fault != std::errc() || end != size.data() + size.size()) return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  // 66 is 64 hash digits, a blank and at least one character of name; the test also keeps the
  // indexing below in range.
  if (rest.size() < 66 || rest[64] != ' ') return std::nullopt;
  for (std::size_t i = 0; i < 64; ++i)
    if (!isHexDigit(rest[i])) return std::nullopt;
  reply.hash = std::string(rest.substr(0, 64));
  auto name = unescapeName(rest.substr(65));
  if (!name || name->empty()) return std::nullopt;
  reply.name = std::move(*name);
  return reply;
}

}  // namespace

std::string contentHash(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.hex();
}

ReplyJournal ReplyJournal::parse(std::string_view text) {
  ReplyJournal journal;
  platform::LineReader lines(text);
  while (lines.more()) {
    const std::string_view line = lines.next();
    // When two lines have the same folded name, the later one wins, through add.
    if (auto reply = parseLine(line)) journal.add(std::move(*reply));
  }
  return journal;
}

platform::Result<ReplyJournal> ReplyJournal::read(const std::string& path) {
  switch (platform::entryKind(path)) {
    case platform::EntryKind::None:
      return ReplyJournal{};
    case platform::EntryKind::File:
      if (const auto text = platform::readFile(path); text)
        return parse(*text);
      else
        return platform::failure("The journal of fetched replies " + path +
                                 " could not be read: " + text.reason() + ".");
    case platform::EntryKind::Directory:
    case platform::EntryKind::Other:
      break;
  }
  return platform::failure("The journal of fetched replies " + path + " is not a file.");
}

bool ReplyJournal::holds(const FetchedReply& reply) const {
  const auto it = byName_.find(platform::foldCase(reply.name));
  return it != byName_.end() && it->second.size == reply.size && it->second.hash == reply.hash;
}

void ReplyJournal::add(FetchedReply reply) {
  // The key is made before reply is moved from.
  std::string key = platform::foldCase(reply.name);
  byName_.insert_or_assign(std::move(key), std::move(reply));
}

void ReplyJournal::keepOnly(const std::vector<std::string>& names) {
  std::set<std::string> listed;
  for (const auto& name : names) listed.insert(platform::foldCase(name));
  // erase returns the next entry, so the loop never steps from an erased one. With no names the
  // journal ends up empty.
  for (auto it = byName_.begin(); it != byName_.end();)
    it = listed.count(it->first) ? std::next(it) : byName_.erase(it);
}

void ReplyJournal::forget(const std::vector<std::string>& names) {
  for (const auto& name : names) byName_.erase(platform::foldCase(name));
}

std::string ReplyJournal::text() const {
  std::string out = std::string(kHeader) + "\r\n";
  // Lines come out in order of folded name, whatever the order of adding, but carry the name as it
  // was spelled.
  for (const auto& [key, reply] : byName_)
    out += std::to_string(reply.size) + " " + reply.hash + " " + escapeName(reply.name) + "\r\n";
  return out;
}

platform::Status ReplyJournal::write(const std::string& path) const {
  return platform::replaceFile(path, text());
}

}  // namespace merpsion
