// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmdouble/palm_drives.h"

#include <cctype>
#include <system_error>
#include <vector>

namespace merpsion::palmdouble {

namespace fs = std::filesystem;

namespace {

// Lengths are compared first, so the loop can index b with a's positions. The casts matter because
// std::tolower is undefined for a negative char.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Applied to each part between separators. Refusing ".." keeps a path from climbing out of its
// drive's directory. The comparison is made on unsigned char, so letters above 0x7f pass instead
// of looking like control characters.
bool acceptablePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == ':' || c == '/' || c == '*' || c == '?') return false;
  }
  return true;
}

}  // namespace

// An exact match wins over the scan, so two host files that differ only in case can both be
// reached. A directory that cannot be read ends the scan and gives name back.
std::string matchEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return name;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (sameIgnoringCase(entry, name)) return entry;
  }
  return name;
}

void PalmDrives::add(char letter, const fs::path& dir, std::uint64_t capacity) {
  // The key is stored in upper case, so adding a letter again replaces its directory. The room is
  // one value shared by the drives, so the last call sets it for them all.
  dirs_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = dir;
  capacity_ = capacity;
}

bool PalmDrives::has(char letter) const {
  return dirs_.count(static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) != 0;
}

std::optional<ResolvedPath> PalmDrives::resolve(const std::string& psionPath) const {
  if (psionPath.size() < 2 || psionPath[1] != ':') return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(psionPath[0])));
  const auto drive = dirs_.find(letter);
  if (drive == dirs_.end()) return std::nullopt;

  std::vector<std::string> parts;
  std::string part;
  // The loop runs one step past the end with a pretended separator, so the last part is stored by
  // the same code as the others. Empty parts vanish: "M:\a\\b\" gives "a" and "b".
  for (std::size_t i = 2; i <= psionPath.size(); ++i) {
    const char c = i < psionPath.size() ? psionPath[i] : '\\';
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  // A listing's pattern ("*.*", "*") stands for the whole directory.
  if (!parts.empty() && (parts.back() == "*" || parts.back() == "*.*")) parts.pop_back();
  for (const auto& p : parts)
    if (!acceptablePart(p)) return std::nullopt;

  ResolvedPath resolved;
  resolved.drive = letter;
  resolved.isRoot = parts.empty();
  fs::path at = drive->second;
  bool exists = true;
  // Walks down from the drive's directory. Before the last part is added, at is the parent, which
  // is when parentExists must be taken.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 == parts.size()) {
      std::error_code ec;
      resolved.parentExists = exists && fs::is_directory(at, ec);
    }
    // Once a part is missing nothing below it can exist, so the remaining parts keep the client's
    // spelling.
    at /= exists ? matchEntry(at, parts[i]) : parts[i];
    std::error_code ec;
    exists = exists && fs::exists(at, ec);
  }
  if (resolved.isRoot) resolved.parentExists = true;
  resolved.host = at;
  return resolved;
}

std::uint64_t PalmDrives::used(char letter) const {
  const auto drive = dirs_.find(letter);
  if (drive == dirs_.end()) return 0;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(drive->second, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code sizeEc;
    if (it->is_regular_file(sizeEc)) {
      const auto size = it->file_size(sizeEc);
      if (!sizeEc) total += size;
    }
  }
  return total;
}

std::uint64_t PalmDrives::freeSpace(char letter) const {
  const std::uint64_t u = used(letter);
  // setCapacity may put the room below what the files already hold, and the unsigned subtraction
  // would then wrap: 100 bytes of room with 150 used gives 0.
  return u >= capacity_ ? 0 : capacity_ - u;
}

}  // namespace merpsion::palmdouble
