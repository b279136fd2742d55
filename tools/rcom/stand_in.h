// SPDX-License-Identifier: GPL-3.0-or-later
// The link program's stand-in: carries out link commands against the drive
// directories that rcom.ini maps the Psion drives to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rcom/rcom_command.h"
#include "rcom/rcom_ini.h"

namespace merpsion::rcom {

// n with a comma before every group of three digits from the right
// (12345 is "12,345"), as the link program writes byte totals.
std::string withThousands(std::uint64_t n);

class StandIn {
 public:
  // baseDir: where rcom.ini lives; relative drive directories start there.
  StandIn(Config config, std::string baseDir);

  // Carries out one command; returns "" or a sentence saying what failed.
  std::string run(const Command& command);

  // Carries out every line of a command file; each failure is one line in
  // failures ("line N: ..."). The run goes on after a failure.
  void runFile(std::string_view text, std::vector<std::string>& failures);

  // Where a path of a command lies.
  struct Place {
    bool psion = false;
    std::string dir;    // existing directory on this machine ("" when missing)
    std::string leaf;   // last part: a name or a pattern; "" for the directory itself
    std::string shown;  // the path as the command gave it
  };
  // Where a path of a command lies: on a Psion drive when its drive letter has
  // a subst line, else on this machine. False (with error) when it cannot lie
  // anywhere. A place on a Psion drive never lies outside the directory that
  // rcom.ini names for the drive, and is reached through no symbolic link
  // below it.
  bool resolve(const std::string& path, Place& place, std::string& error) const;

 private:
  bool resolveHere(const std::string& path, bool drivePath, Place& place, std::string& error) const;
  bool resolveOnPsion(const std::string& path, char psionDrive, Place& place,
                      std::string& error) const;
  std::vector<std::string> matches(const Place& place) const;
  std::string del(const std::string& path);
  std::string copy(const std::string& source, const std::string& destination);
  std::string dirWide(const std::string& pattern, const std::string& listFile);

  Config config_;
  std::string baseDir_;
  // The palmtop directories resolved during the run of one command file, by
  // drive and folded parts: a run's many lines on one folder look it up once.
  mutable std::unordered_map<std::string, std::string> resolvedDirs_;
};

}  // namespace merpsion::rcom
