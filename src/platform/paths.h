// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules that differ between systems: the separator, the trailing-separator
// rule of the settings, and joining a directory with a name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace merpsion::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kProgramSuffix = ".exe";
#else
inline constexpr char kSeparator = '/';
inline constexpr std::string_view kProgramSuffix = "";  // what ends a program's file name
#endif

// Paths are carried as UTF-8 text (on POSIX: as the bytes the system
// gives). nativePath makes one a std::filesystem::path that the system's file
// functions read rightly (wide characters on Windows), pathText the reverse;
// every std::filesystem call and every stream opened on a path goes through
// them.
std::filesystem::path nativePath(std::string_view path);
std::string pathText(const std::filesystem::path& path);

// True for the characters that separate path parts on this system.
bool isSeparator(char c);

// Removes one trailing separator, if there is one ("a//" gives "a/").
std::string removeTrailingSeparator(std::string path);

// dir + separator + name.
std::string joinPath(std::string_view dir, std::string_view name);

// The store keeps paths with "\" (for example "\LONGMSG\00000042.TXT"); this
// turns every "\" into the platform's separator.
std::string fromStorePath(std::string_view path);

// The last part of a path, its file name (std::filesystem's filename()).
std::string fileNameOf(const std::string& path);

// The current directory, without a trailing separator (except for a root); a
// failure with the system's bare reason when it cannot be read (removed, or
// a directory above it that may not be searched).
[[nodiscard]] Result<std::string> currentDirectory();

// Makes path the current directory; a failure is the system's reason.
[[nodiscard]] Status setCurrentDirectory(const std::string& path);

}  // namespace merpsion::platform
