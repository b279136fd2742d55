#include "rcom/rcom_ini.h"

namespace merpsion::rcom {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool startsFolded(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(line[i]) != word[i]) return false;
  return true;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Config parseConfig(std::string_view text, std::vector<std::string>& problems) {
  Config config;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "rcom.ini line " + std::to_string(number);

    if (startsFolded(line, "subst")) {
      // The same two characters MerPsion reads.
      if (line.size() < 17 || !isLetter(line[8]) || !isLetter(line[16])) {
        problems.push_back(where +
                           ": a subst line needs the PC drive letter at character 9 and the "
                           "Psion drive letter at character 17 (subst = m: REM::M:).");
        continue;
      }
      config.substs[lower(line[8])] = upper(line[16]);
      continue;
    }
    if (startsFolded(line, "psion") && line.size() > 5 && (line[5] == ' ' || line[5] == '\t')) {
      std::string_view rest = trim(line.substr(5));
      const std::size_t eq = rest.find('=');
      const std::string_view drive = eq == std::string_view::npos ? rest : trim(rest.substr(0, eq));
      const std::string_view dir =
          eq == std::string_view::npos ? std::string_view() : trim(rest.substr(eq + 1));
      if (drive.size() != 1 || !isLetter(drive[0]) || dir.empty()) {
        problems.push_back(where + ": a psion line reads \"psion X = DIRECTORY\".");
        continue;
      }
      config.psionDirs[upper(drive[0])] = std::string(dir);
    }
  }
  return config;
}

}  // namespace merpsion::rcom
