// File system helpers shared by every operation. Text is bytes: nothing here
// converts characters or line ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::platform {

enum class EntryKind { None, File, Directory, Other };

EntryKind entryKind(const std::string& path);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

// Size in bytes, or nullopt when the file is missing or unreadable.
std::optional<std::uint64_t> fileSize(const std::string& path);

// Matches a DOS-style wildcard pattern ("*" any run, "?" one character).
// With foldCase the comparison ignores letter case (cp1252 letters included).
bool matchWildcard(std::string_view pattern, std::string_view name, bool foldCase);

// Names (not paths) of the regular files in dir whose names match pattern,
// sorted by name. An unreadable or missing dir gives an empty list.
std::vector<std::string> listFiles(const std::string& dir, std::string_view pattern, bool foldCase);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes bytes to path, replacing it. Returns an empty string on success, else
// a sentence naming the file and the reason.
std::string writeFile(const std::string& path, std::string_view bytes);

// Removes a file; true when it is gone afterwards.
bool removeFile(const std::string& path);

// Gives a file a new name in the same file system, never replacing another
// file: false when something of the new name exists (errno EEXIST) or the
// rename fails (errno set, see lastErrorReason).
bool renameFile(const std::string& from, const std::string& to);

// The text of the last errno, as a lower-case reason ("no space left on device").
std::string lastErrorReason();

}  // namespace merpsion::platform
