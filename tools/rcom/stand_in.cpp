// SPDX-License-Identifier: GPL-3.0-or-later
#include "rcom/stand_in.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace merpsion::rcom {

namespace {

bool hasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// An entry that is a plain file or directory and not a symbolic link.
fs::file_type plainType(const std::string& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(platform::nativePath(path), ec);
  if (ec) return fs::file_type::not_found;
  return st.type();
}

// The parts of a Psion path below its drive ("m:"), "." and empty ones left
// out; leaf gets the last part unless the path ends with a separator. False
// for a ".." part, which would leave the drive.
bool splitBelowDrive(const std::string& path, std::vector<std::string>& parts, std::string& leaf) {
  std::string part;
  for (std::size_t i = 2; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  const bool endsWithSeparator = path.size() > 2 && (path.back() == '\\' || path.back() == '/');
  if (!parts.empty() && !endsWithSeparator) {
    leaf = parts.back();
    parts.pop_back();
  }
  return true;
}

// The entry of dir named name without regard to letter case, of the given
// type and not a symbolic link. A name spelt exactly so decides with one
// look-up; only when there is none is the directory listed (on the palmtop
// two names never differ in letter case alone). "" when there is none.
std::string findEntry(const std::string& dir, const std::string& name, fs::file_type type) {
  // No entry's name holds a NUL; the system would read the name only up to it.
  if (name.find('\0') != std::string::npos) return {};
  const fs::file_type exact = plainType(platform::joinPath(dir, name));
  if (exact != fs::file_type::not_found) return exact == type ? name : std::string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(platform::nativePath(dir), ec)) {
    const std::string entryName = platform::pathText(entry.path().filename());
    if (platform::equalsFolded(entryName, name) &&
        plainType(platform::pathText(entry.path())) == type)
      return entryName;
  }
  return {};
}

// The names of dir by their letters folded, for writing many files into a
// palmtop directory: an existing file in another letter case is the same file.
class FoldedNames {
 public:
  explicit FoldedNames(const std::string& dir) {
    // A directory that cannot be read has no spellings to keep; its writes
    // fail and say so.
    for (const auto& name : platform::listFiles(dir, "*", false).value_or({}))
      byFolded_.emplace(platform::foldCase(name), name);
  }
  // The existing spelling of name, or name itself (then remembered).
  std::string spelling(const std::string& name) {
    return byFolded_.emplace(platform::foldCase(name), name).first->second;
  }

 private:
  std::unordered_map<std::string, std::string> byFolded_;
};

}  // namespace

std::string withThousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

// Whether a file may be written at path: on the palmtop only a new file or a
// plain one, never through a symbolic link (which could point off the drive).
bool writablePlace(bool psion, const std::string& path) {
  if (!psion) return true;
  const fs::file_type type = plainType(path);
  return type == fs::file_type::not_found || type == fs::file_type::regular;
}

}  // namespace

StandIn::StandIn(Config config, std::string baseDir)
    : config_(std::move(config)), baseDir_(std::move(baseDir)) {}

bool StandIn::resolve(const std::string& path, Place& place, std::string& error) const {
  place = Place{};
  place.shown = path;
  const bool drivePath = path.size() >= 2 && path[1] == ':' && platform::isAsciiLetter(path[0]);
  const char pcDrive = drivePath ? platform::foldCase(path[0]) : 0;
  const auto subst = drivePath ? config_.substs.find(pcDrive) : config_.substs.end();
  if (subst == config_.substs.end()) return resolveHere(path, drivePath, place, error);
  return resolveOnPsion(path, subst->second, place, error);
}

bool StandIn::resolveHere(const std::string& path, bool drivePath, Place& place,
                          std::string& error) const {
#ifdef _WIN32
  // "c:\\..." is a path of this machine.
  (void)drivePath;
  (void)error;
#else
  if (drivePath) {
    error = "the drive " + path.substr(0, 2) + " is given to no Psion drive by a subst line";
    return false;
  }
#endif
  // A path of this machine, taken as it is.
  if (platform::isDirectory(path)) {
    place.dir = path;
    return true;
  }
  const auto last = std::find_if(path.rbegin(), path.rend(), platform::isSeparator);
  const std::size_t cut =
      last == path.rend() ? std::string::npos : static_cast<std::size_t>(path.rend() - last - 1);
  place.dir = cut == std::string::npos ? "." : (cut == 0 ? path.substr(0, 1) : path.substr(0, cut));
  place.leaf = cut == std::string::npos ? path : path.substr(cut + 1);
  if (!platform::isDirectory(place.dir)) place.dir.clear();
  return true;
}

bool StandIn::resolveOnPsion(const std::string& path, char psionDrive, Place& place,
                             std::string& error) const {
  place.psion = true;
  const auto mapped = config_.psionDirs.find(psionDrive);
  if (mapped == config_.psionDirs.end()) {
    error = std::string("the Psion drive ") + psionDrive + ": has no psion line in rcom.ini";
    return false;
  }
  std::string dir = mapped->second;
  if (!platform::nativePath(dir).is_absolute()) dir = platform::joinPath(baseDir_, dir);

  std::vector<std::string> parts;
  std::string leaf;
  if (!splitBelowDrive(path, parts, leaf)) {
    error = "the path " + path + " leaves its Psion drive";
    return false;
  }
  // The drive's own directory is the one rcom.ini names, a link to it
  // included; below it nothing is followed.
  place.leaf = leaf;
  std::string key(1, psionDrive);
  for (const auto& p : parts) key += '\0' + platform::foldCase(p);
  if (const auto known = resolvedDirs_.find(key); known != resolvedDirs_.end()) {
    dir = known->second;
  } else {
    if (!platform::isDirectory(dir)) return true;  // the drive's directory is missing: dir stays ""
    for (const auto& p : parts) {
      const std::string found = findEntry(dir, p, fs::file_type::directory);
      if (found.empty()) return true;
      dir = platform::joinPath(dir, found);
    }
    resolvedDirs_.emplace(std::move(key), dir);
  }
  // A last part naming a directory stands for the directory itself.
  if (!leaf.empty() && !hasWildcard(leaf)) {
    const std::string found = findEntry(dir, leaf, fs::file_type::directory);
    if (!found.empty()) {
      dir = platform::joinPath(dir, found);
      place.leaf.clear();
    }
  }
  place.dir = dir;
  return true;
}

std::vector<std::string> StandIn::matches(const Place& place) const {
  std::vector<std::string> names;
  if (place.dir.empty()) return names;
  std::string pattern = place.leaf.empty() ? "*" : place.leaf;
  if (pattern == "*.*") pattern = "*";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(platform::nativePath(place.dir), ec)) {
    const std::string name = platform::pathText(entry.path().filename());
    // The listing's own type where it gives one (no look-up of each file).
    std::error_code kind;
    const bool plainFile =
        (!place.psion || !entry.is_symlink(kind)) && entry.is_regular_file(kind) && !kind;
    if (!plainFile) continue;
    if (platform::matchWildcard(pattern, name, place.psion)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string StandIn::run(const Command& command) {
  switch (command.kind) {
    case Command::Kind::Del:
      return del(command.paths[0]);
    case Command::Kind::Copy:
      return copy(command.paths[0], command.paths[1]);
    case Command::Kind::DirW:
      return dirWide(command.paths[0], command.paths[1]);
  }
  return "unknown command";
}

std::string StandIn::del(const std::string& path) {
  Place place;
  std::string error;
  if (!resolve(path, place, error)) return error;
  if (place.leaf.empty() && !place.dir.empty()) return "del " + path + ": that is a directory";
  if (place.dir.empty()) return "";  // nothing there to delete
  // One name is looked up, not matched against a listing of the directory.
  std::vector<std::string> names;
  if (!place.psion || hasWildcard(place.leaf)) {
    names = matches(place);
  } else if (std::string found = findEntry(place.dir, place.leaf, fs::file_type::regular);
             !found.empty()) {
    names.push_back(std::move(found));
  }
  for (const auto& name : names) {
    const std::string full = platform::joinPath(place.dir, name);
    std::error_code ec;
    if (!fs::remove(platform::nativePath(full), ec) || ec)
      return "del " + path + ": " + full + " could not be deleted (" + ec.message() + ")";
  }
  return "";
}

std::string StandIn::copy(const std::string& source, const std::string& destination) {
  Place from, to;
  std::string error;
  if (!resolve(source, from, error) || !resolve(destination, to, error)) return error;
  if (from.dir.empty()) return "copy: the directory of " + source + " does not exist";
  const std::vector<std::string> names = matches(from);
  if (names.empty()) {
    if (hasWildcard(from.leaf) || from.leaf.empty()) return "";  // nothing to copy
    return "copy: there is no file " + source;
  }
  if (to.dir.empty()) return "copy: the directory of " + destination + " does not exist";

  std::optional<FoldedNames> existing;
  if (to.psion) existing.emplace(to.dir);
  // A file copied onto itself: only where both directories are one.
  std::error_code same;
  const bool oneDirectory = fs::equivalent(from.dir, to.dir, same);
  std::string failures;
  for (const auto& name : names) {
    std::string target;
    if (to.leaf.empty()) {
      target = name;
    } else if (names.size() > 1 || hasWildcard(to.leaf)) {
      return "copy: several files cannot be copied into the one file " + destination;
    } else {
      target = to.leaf;
    }
    // On the Psion an existing file of that name in another letter case is
    // the same file.
    if (existing) target = existing->spelling(target);
    const std::string src = platform::joinPath(from.dir, name);
    const std::string dst = platform::joinPath(to.dir, target);
    if (!writablePlace(to.psion, dst)) {
      failures += (failures.empty() ? "" : "; ") + dst + " is not a plain file";
      continue;
    }
    std::error_code ec;
    if (oneDirectory && fs::equivalent(platform::nativePath(src), platform::nativePath(dst), ec)) {
      failures += (failures.empty() ? "" : "; ") + src + " cannot be copied onto itself";
      continue;
    }
    const auto bytes = platform::readFile(src);
    if (!bytes) {
      failures +=
          (failures.empty() ? "" : "; ") + src + " could not be read (" + bytes.reason() + ")";
      continue;
    }
    if (const platform::Status written = platform::writeFile(dst, *bytes); !written)
      failures += (failures.empty() ? "" : "; ") + written.reason();
  }
  return failures.empty() ? "" : "copy: " + failures;
}

std::string StandIn::dirWide(const std::string& pattern, const std::string& listFile) {
  Place place;
  std::string error;
  if (!resolve(pattern, place, error)) return error;
  if (place.dir.empty()) return "dir/w: the directory of " + pattern + " does not exist";
  Place list;
  if (!resolve(listFile, list, error)) return error;
  if (list.dir.empty() || list.leaf.empty())
    return "dir/w: the listing file " + listFile + " cannot be written there";

  const std::vector<std::string> names = matches(place);
  std::uint64_t total = 0;
  std::string text = " Directory of " + platform::asciiUpper(pattern) + "\r\n\r\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    total += platform::fileSize(platform::joinPath(place.dir, names[i])).value_or(0);
    std::string cell = names[i];
    if (cell.size() < 15) cell.resize(15, ' ');
    text += cell;
    text += (i % 5 == 4 || i + 1 == names.size()) ? "\r\n" : " ";
  }
  std::string count = std::to_string(names.size());
  if (count.size() < 9) count.insert(0, 9 - count.size(), ' ');
  std::string bytes = withThousands(total);
  if (bytes.size() < 15) bytes.insert(0, 15 - bytes.size(), ' ');
  text += count + " file(s)" + bytes + " bytes\r\n";
  std::string target = list.leaf;
  if (list.psion) target = FoldedNames(list.dir).spelling(target);
  const std::string listPath = platform::joinPath(list.dir, target);
  if (!writablePlace(list.psion, listPath))
    return "dir/w: the listing file " + listPath + " is not a plain file";
  if (const platform::Status written = platform::writeFile(listPath, text); !written)
    return "dir/w: " + written.reason();
  return "";
}

void StandIn::runFile(std::string_view text, std::vector<std::string>& failures) {
  resolvedDirs_.clear();
  platform::LineReader lines(text);
  int number = 0;
  while (lines.more()) {
    const std::string_view line = lines.nextRaw();
    ++number;
    std::string error;
    const auto command = parseCommand(line, error);
    if (!command) {
      if (!error.empty()) failures.push_back("line " + std::to_string(number) + ": " + error);
      continue;
    }
    error = run(*command);
    if (!error.empty()) failures.push_back("line " + std::to_string(number) + ": " + error);
  }
}

}  // namespace merpsion::rcom
