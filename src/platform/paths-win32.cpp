// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of the path texts: UTF-8 to and from the system's wide
// characters, so that a path outside ASCII ("C:\Users\José") reaches the
// file system unchanged whatever the ANSI code page is.
#include <windows.h>

#include <cerrno>
#include <cwctype>

#include "platform/paths.h"
#include "platform/wide-win32.h"

namespace merpsion::platform {

namespace win32 {

// Converts text between UTF-8 and Windows wide strings, and turns Windows error codes into a
// readable reason or an errno value. nativePath and pathText are thin wrappers over widen and
// narrow, and reasonText passes the system's message through narrow, so its result is UTF-8 too.
// Both converters return early on empty input, because the system calls reject a length of zero.
// No state is kept between calls.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call has no buffer and only asks for the length. As the size is passed explicitly,
  // no terminator is counted.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) {
    // Not UTF-8: taken as the ANSI code page, as the system's own A functions would.
    const int m =
        MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(m), L'\0');
    MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), m);
    return out;
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // The length has to be asked for, since it differs from the input's: the single wide character é
  // needs 2 bytes. A failed call gives an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string reasonText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast; it must be released with LocalFree. IGNORE_INSERTS is needed because no arguments are
  // passed for placeholders in the message.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
      0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' '))
    text.pop_back();
  // A code without a system message still gives a reason, such as "error 1234".
  if (text.empty()) return "error " + std::to_string(code);
  text[0] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[0])));
  return narrow(text);
}

// Several codes share one errno, so a file locked by another process looks the same as a denied
// one. Codes not listed become EIO.
int errnoFor(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

}  // namespace win32

std::filesystem::path nativePath(std::string_view path) {
  return std::filesystem::path(win32::widen(path));
}

std::string pathText(const std::filesystem::path& path) {
  return win32::narrow(path.native());
}

}  // namespace merpsion::platform
