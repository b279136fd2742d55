// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's resolution of a command's path against a directory playing
// the palmtop's drive: whatever the path, a place on the palmtop lies inside
// the drive's directory and is reached through no symbolic link below it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "rcom/stand_in.h"

namespace fs = std::filesystem;

namespace {

// A drive directory with a few entries, a symbolic link out of it, and a
// file outside it; made once per process.
struct Drive {
  std::string root;  // holds the drive directory "palm" and "outside"
  std::string palm;
  merpsion::rcom::StandIn standIn{{}, ""};

  Drive() {
    std::string pattern = (fs::temp_directory_path() / "rcom-path-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) __builtin_trap();
    root = fs::canonical(pattern).string();  // the checks below compare real paths
    palm = root + "/palm";
    fs::create_directories(palm + "/merpsion/Sub");
    fs::create_directories(root + "/outside");
    std::ofstream(palm + "/merpsion/rep1.rep") << "r";
    std::ofstream(root + "/outside/secret") << "s";
    fs::create_directory_symlink(root + "/outside", palm + "/merpsion/out");
    fs::create_directory_symlink(root + "/outside", palm + "/out");
    merpsion::rcom::Config config;
    config.substs['m'] = 'M';
    config.psionDirs['M'] = palm;
    standIn = merpsion::rcom::StandIn(config, root);
  }
  ~Drive() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void check(const Drive& d, const std::string& path) {
  merpsion::rcom::StandIn::Place place;
  std::string error;
  if (!d.standIn.resolve(path, place, error)) {
    if (error.empty()) __builtin_trap();
    return;
  }
  if (!place.psion || place.dir.empty()) return;
  if (place.leaf.find_first_of("\\/") != std::string::npos) __builtin_trap();
  if (place.dir.find('\0') != std::string::npos) __builtin_trap();
  // Every step below the drive's directory is a plain directory.
  if (place.dir.compare(0, d.palm.size(), d.palm) != 0) __builtin_trap();
  fs::path step = d.palm;
  for (const auto& part : fs::path(place.dir.substr(d.palm.size())).relative_path()) {
    step /= part;
    std::error_code ec;
    if (fs::symlink_status(step, ec).type() != fs::file_type::directory) __builtin_trap();
  }
  const std::string real = fs::canonical(place.dir).string();
  if (real.compare(0, d.palm.size(), d.palm) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Drive drive;
  const std::string path(reinterpret_cast<const char*>(data), size);
  check(drive, path);
  check(drive, "m:" + path);
  return 0;
}
