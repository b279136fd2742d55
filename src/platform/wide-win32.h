// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: paths and texts of the system are wide characters, while
// MerPsion carries every path as UTF-8 text. These turn one into the other,
// and give the system's reason for its last error as a lower-case text.
#pragma once

#include <string>
#include <string_view>

namespace merpsion::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// FormatMessage's text for code, lower-cased at its start and without its
// full stop ("the system cannot find the file specified").
std::string reasonText(unsigned long code);

// errno for the Windows error code, so that lastErrorReason() and callers
// that test errno see the same fault.
int errnoFor(unsigned long code);

}  // namespace merpsion::platform::win32
