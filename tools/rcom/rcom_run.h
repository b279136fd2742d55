// Carries out link commands against the drive directories of rcom.ini.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rcom/rcom_command.h"
#include "rcom/rcom_ini.h"

namespace merpsion::rcom {

class Runner {
 public:
  // baseDir: where rcom.ini lives; relative drive directories start there.
  Runner(Config config, std::string baseDir);

  // Carries out one command; returns "" or a sentence saying what failed.
  std::string run(const Command& command);

  // Carries out every line of a command file; each failure is one line in
  // failures ("line N: ..."). The run goes on after a failure.
  void runFile(std::string_view text, std::vector<std::string>& failures);

 private:
  struct Place {
    bool psion = false;
    std::string dir;    // existing directory on this machine ("" when missing)
    std::string leaf;   // last part: a name or a pattern; "" for the directory itself
    std::string shown;  // the path as the command gave it
  };
  bool resolve(const std::string& path, Place& place, std::string& error) const;
  std::vector<std::string> matches(const Place& place) const;
  std::string del(const std::string& path);
  std::string copy(const std::string& source, const std::string& destination);
  std::string dirWide(const std::string& pattern, const std::string& listFile);

  Config config_;
  std::string baseDir_;
};

}  // namespace merpsion::rcom
