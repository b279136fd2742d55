// SPDX-License-Identifier: GPL-3.0-or-later
// The current settings and the settings file merpsion.ini.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace merpsion {

// How MerPsion reaches the palmtop: through the RCOM link program, or on a
// directory where plptools mounts the palmtop's drives.
enum class LinkKind { Rcom, Mount };

inline constexpr int kDefaultLinkTimeout = 60;  // seconds

struct Settings {
  std::string merrowdir;  // store directory, no trailing separator
  std::string rcomdir;    // link program directory; empty: not set up
  int screenwidth = 80;
  int psion5flag = 0;
  int driveflag = 1;
  std::string psiondrive;  // "M", "A", "B", "C", "D" or "" (derived)
  // The keys beside the five above, written only when they differ from
  // their defaults, so a file without them reads as before.
  LinkKind link = LinkKind::Rcom;         // link=rcom | link=mount
  std::string mountdir;                   // mountdir=, where the palmtop is mounted
  int linktimeout = kDefaultLinkTimeout;  // linktimeout=, seconds; 0: no limit
  int drivekb = 0;                        // drivekb=, the drive's size in K; 0: the model's
};

// Updates settings from the text of a settings file by the reading rules:
// keys matched case-sensitively at the first character, later lines win,
// missing keys keep their values, one trailing separator removed from the
// directories afterwards.
void readSettingsText(std::string_view text, Settings& settings);

// Reads the file at path into settings. A failure is a sentence naming the
// file and the reason; settings are then as they were.
[[nodiscard]] platform::Status readSettings(const std::string& path, Settings& settings);

// The lines of the settings file, each ended by CR LF: the five, then the
// link's keys that differ from their defaults.
std::string settingsFileText(const Settings& settings);

// Replaces the settings file. A failure is a sentence naming the file and
// the reason.
[[nodiscard]] platform::Status writeSettings(const std::string& path, const Settings& settings);

// True when the settings name a way to the palmtop: the link program's
// directory, or for a mounted palmtop where it is mounted.
bool linkIsSetUp(const Settings& settings);

// Sets psiondrive from psion5flag, screenwidth and driveflag; keeps it when no
// model rule matches.
void mapPsionDrive(Settings& settings);

// The number at the start of a settings value: leading blanks skipped, then an
// optional sign and decimal digits; 0 when there are none.
int leadingNumber(std::string_view value);

}  // namespace merpsion
