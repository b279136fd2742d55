// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <climits>

#include "palmtop/models.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

// Turns the settings file's text into Settings and back, and works out what follows from them. The
// file is read whole before readSettingsText touches the settings, and settingsFileText writes
// keys in the form that the parser matches. The drive letter is not stored, so mapPsionDrive has
// to run again once the three numbers are read or changed.
int leadingNumber(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  // The index moves past either sign, but only '-' sets the flag.
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // The cap is one above INT_MAX so that "-2147483648" still gives INT_MIN. A further digit
    // makes at most 21474836489, which fits in long long.
    if (n > INT_MAX) n = INT_MAX + 1LL;  // saturate, without overflow
  }
  if (negative) n = -n;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Lines with an unknown key are skipped, and a later write of the file does not bring them back.
void readSettingsText(std::string_view text, Settings& s) {
  auto starts = [](std::string_view line, std::string_view key) {
    // substr stops at the end of a short line, which then compares unequal.
    return line.substr(0, key.size()) == key;
  };
  // A line ends at CR LF, at LF, or at a CR alone (a file from an old Mac
  // editor); the last line needs no end.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
    // Each number given to substr is the key's length with its '=': "merrowdir=" has 10
    // characters.
    if (starts(line, "merrowdir="))
      s.merrowdir = std::string(line.substr(10));
    else if (starts(line, "rcomdir="))
      s.rcomdir = std::string(line.substr(8));
    else if (starts(line, "screenwidth="))
      s.screenwidth = leadingNumber(line.substr(12));
    else if (starts(line, "psion5flag="))
      s.psion5flag = leadingNumber(line.substr(11));
    else if (starts(line, "driveflag="))
      s.driveflag = leadingNumber(line.substr(10));
    else if (starts(line, "link="))
      s.link = platform::equalsFolded(line.substr(5), "mount") ? LinkKind::Mount : LinkKind::Rcom;
    else if (starts(line, "mountdir="))
      s.mountdir = std::string(line.substr(9));
    else if (starts(line, "linktimeout="))
      s.linktimeout = leadingNumber(line.substr(12));
    else if (starts(line, "drivekb="))
      s.drivekb = leadingNumber(line.substr(8));
  }
  // Done once after the loop, so a directory that the text does not name loses a trailing
  // separator too.
  s.merrowdir = platform::removeTrailingSeparator(s.merrowdir);
  s.rcomdir = platform::removeTrailingSeparator(s.rcomdir);
  s.mountdir = platform::removeTrailingSeparator(s.mountdir);
}

platform::Status readSettings(const std::string& path, Settings& settings) {
  const platform::Result<std::string> text = platform::readFile(path);
  if (!text)
    return platform::failure("The settings file " + path + " could not be read: " + text.reason() +
                             ".");
  readSettingsText(*text, settings);
  return {};
}

std::string settingsFileText(const Settings& s) {
  std::string out;
  const auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append(value).append("\r\n");
  };
  line("merrowdir=", s.merrowdir);
  line("rcomdir=", s.rcomdir);
  line("screenwidth=", std::to_string(s.screenwidth));
  line("psion5flag=", std::to_string(s.psion5flag));
  line("driveflag=", std::to_string(s.driveflag));
  // Defaults are left out, and the parser keeps the old value for a missing key. They therefore
  // come back only when read into fresh Settings.
  if (s.link == LinkKind::Mount) line("link=", "mount");
  if (!s.mountdir.empty()) line("mountdir=", s.mountdir);
  if (s.linktimeout != kDefaultLinkTimeout) line("linktimeout=", std::to_string(s.linktimeout));
  if (s.drivekb != 0) line("drivekb=", std::to_string(s.drivekb));
  return out;
}

platform::Status writeSettings(const std::string& path, const Settings& settings) {
  return platform::replaceFile(path, settingsFileText(settings));
}

// Only the chosen link's directory counts: with Mount, a filled rcomdir does not help. Whether the
// directory exists is not checked.
bool linkIsSetUp(const Settings& s) {
  return s.link == LinkKind::Mount ? !s.mountdir.empty() : !s.rcomdir.empty();
}

void mapPsionDrive(Settings& s) {
  // One letter by assign: GCC 12 warns wrongly (-Wrestrict) on assigning a literal.
  if (const auto letter = palmtop::driveLetter(s.screenwidth, s.psion5flag, s.driveflag))
    s.psiondrive.assign(1, *letter);
}

}  // namespace merpsion
