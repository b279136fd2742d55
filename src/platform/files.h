// SPDX-License-Identifier: GPL-3.0-or-later
// File system helpers shared by every operation. Text is bytes: nothing here
// converts characters or line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace merpsion::platform {

enum class EntryKind { None, File, Directory, Other };

EntryKind entryKind(const std::string& path);
bool isRegularFile(const std::string& path);
// True when path itself is a symbolic link, wherever it leads.
bool isSymbolicLink(const std::string& path);
bool isDirectory(const std::string& path);

// Size in bytes; a failure (the system's reason) when the file is missing
// or unreadable.
[[nodiscard]] Result<std::uint64_t> fileSize(const std::string& path);

// Matches a DOS-style wildcard pattern ("*" any run, "?" one character).
// With foldCase the comparison ignores letter case (cp1252 letters included).
bool matchWildcard(std::string_view pattern, std::string_view name, bool foldCase);

// Names (not paths) of the regular files in dir whose names match pattern,
// sorted by name. A dir that does not exist holds none (an empty list); one
// that cannot be read, or is no directory, gives a failure with the system's
// bare reason and code.
[[nodiscard]] Result<std::vector<std::string>> listFiles(const std::string& dir,
                                                         std::string_view pattern, bool foldCase);

// std::fopen for a path given as UTF-8 text (_wfopen on Windows); a failure
// with the system's bare reason ("no such file or directory") when the file
// cannot be opened. The caller closes the stream (closeStream tells how
// that went).
[[nodiscard]] Result<std::FILE*> openFile(const std::string& path, const char* mode);

// Writes size bytes to a stream; a failure with the system's bare reason.
[[nodiscard]] Status writeStream(std::FILE* file, const void* bytes, std::size_t size);
// Reads exactly size bytes from a stream; a failure with the system's bare
// reason, or "the file ends early" when its end comes first.
[[nodiscard]] Status readStream(std::FILE* file, void* into, std::size_t size);
// Hands a stream's buffer to the system (std::fflush, and the stream's
// error flag); a failure with the system's bare reason.
[[nodiscard]] Status flushStream(std::FILE* file);
// Closes a stream; a failure with the system's bare reason when what it
// still held could not be written.
[[nodiscard]] Status closeStream(std::FILE* file);

// Reads a whole file; a failure with the system's reason ("no such file or
// directory") when it cannot be read (errno says the same).
[[nodiscard]] Result<std::string> readFile(const std::string& path);

// Writes bytes to path, replacing it. A failure is a sentence naming the
// file and the reason.
[[nodiscard]] Status writeFile(const std::string& path, std::string_view bytes);

// Replaces the file at path with bytes as one step: the bytes go to a new file
// beside it, which is flushed to disk and then renamed over path, so a reader
// (or a later run, after a crash or a full disk) finds either the old file
// whole or the new one whole, never a part. Every file that stands for
// another (settings, journals) is written this way. A failure is a sentence
// naming the file and the reason; the old file is then untouched and nothing
// is left beside it.
[[nodiscard]] Status replaceFile(const std::string& path, std::string_view bytes);

// Flushes a file's bytes to the disk. A failure is a sentence naming the
// file and the reason.
[[nodiscard]] Status flushFile(const std::string& path);

// Flushes a directory's entries (the names made, moved or removed in it) to
// the disk, where the system keeps them apart from the files. A failure is a
// sentence naming the directory and the reason.
[[nodiscard]] Status flushDirectory(const std::string& path);

// Removes a file; succeeds when it is gone afterwards (also when there was
// none), else a failure with the system's reason.
[[nodiscard]] Status removeFile(const std::string& path);

enum class MoveResult { Moved, Taken };

// Moves the file at from to to, never replacing anything there: Taken when
// something of that name exists. POSIX links the file under its new name and
// then unlinks the old one; where the file system has no hard links the bytes
// are copied into a file made exclusively, flushed to disk, and from is
// removed. A failure is a sentence that calls the file "The " + what and
// names the reason; a half-made copy is removed.
[[nodiscard]] Result<MoveResult> moveNoReplace(const std::string& from, const std::string& to,
                                               std::string_view what);

// Gives a file a new name by moveNoReplace, never replacing another file:
// a failure with the system's reason when something of the new name exists
// ("file exists") or the move fails.
[[nodiscard]] Status renameFile(const std::string& from, const std::string& to);

// Moves a file to to, replacing a file there (std::filesystem::rename).
// A failure gives the system's reason.
[[nodiscard]] Status moveReplacing(const std::string& from, const std::string& to);

// Creates one directory; success also when it exists already. A failure
// gives the system's reason.
[[nodiscard]] Status makeDirectory(const std::string& path);

// Creates a directory and the missing ones above it. A failure gives the
// system's reason.
[[nodiscard]] Status makeDirectories(const std::string& path);

// Opens for reading, in binary, the regular file at dir + relative (relative
// as a store names it, "\LONGMSG\00000042.TXT" with this system's
// separators, joined with no separator added) only when it lies inside dir:
// no ".." part, no drive or device name, and no link that leads out of dir.
// nullptr otherwise, and for anything that is not a regular file.
std::FILE* openFileInside(const std::string& dir, std::string_view relative);

enum class ExchangeResult { Exchanged, Unsupported };

// Swaps the names of two existing directories as one step, where the system
// can (Linux: renameat2 with RENAME_EXCHANGE). Unsupported when this system or
// this file system cannot; nothing has changed then. A failure gives the
// system's reason, and nothing has changed either.
[[nodiscard]] Result<ExchangeResult> exchangeDirectories(const std::string& a,
                                                         const std::string& b);

// Gives a directory a new name as one step; to must be missing or an empty
// directory (which is replaced). A failure gives the system's reason.
[[nodiscard]] Status renameDirectory(const std::string& from, const std::string& to);

// Flushes every regular file directly in dir, then dir itself (its names),
// to the disk, so that a rename of dir that follows never shows names over
// contents that a power cut lost. A failure is a sentence naming what could
// not be flushed and the reason.
[[nodiscard]] Status flushDirectoryAndFiles(const std::string& dir);

// Removes a directory when it is empty; true when it was removed.
bool removeEmptyDirectory(const std::string& path);

// Removes a file or a directory with everything in it, as far as it can.
void removeTree(const std::string& path);

// Reads one byte of a stream that one thread uses, without taking its lock.
inline int readByteUnlocked(std::FILE* file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

// Whether a stream is a terminal a user can answer on.
bool isTerminal(std::FILE* file);

// Writes a stream's buffer and flushes the file to disk. A failure gives the
// system's reason.
[[nodiscard]] Status flushToDisk(std::FILE* file);

// Copies the bytes of the file at from into a file at to, made or emptied,
// inside the system where it can (copy_file_range on Linux, CopyFile on
// Windows). On Linux the copy's pages are then handed to the disk without
// waiting, so that the flush that must still follow waits less. A failure's
// reason is a sentence naming the file and what the system said; a part-made
// copy is removed.
[[nodiscard]] Status copyFileBytes(const std::string& from, const std::string& to);

// Puts the file fresh in the place of path as one step (a rename), keeping
// the file that was at path as backup (replacing an older backup): a kill at
// any moment leaves path the old file whole or the new one whole. On POSIX the
// backup is the old file under a second name (a hard link); Windows'
// ReplaceFile does the same. A failure is a sentence naming the file and the
// reason; fresh is then left in place.
[[nodiscard]] Status swapInKeepingBackup(const std::string& fresh, const std::string& path,
                                         const std::string& backup);

// Moves a stream to a byte offset (past 2 GB too); a failure is the
// system's reason (errno holds it too, as for the stream calls around it).
[[nodiscard]] Status seekFile(std::FILE* file, std::uint64_t offset);

// Asks the system to start writing what the stream has handed it to the
// disk, and returns without waiting (Linux: sync_file_range); a later
// flushFile then waits for less. Nothing is promised: it does nothing where
// the system has no such call, and a failure is the flush's to report.
void startWritingToDisk(std::FILE* file);

// The text of the last errno, as a lower-case reason ("no space left on
// device"): the reason of a failed C library call. The platform's own
// plumbing; its callers outside get the reason in a Status or a Result.
std::string lastErrorReason();

}  // namespace merpsion::platform
