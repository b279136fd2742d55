// SPDX-License-Identifier: GPL-3.0-or-later
// "RCOM transfer of files to Psion": replaces the export on the palmtop and
// checks the byte totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "link/link.h"
#include "platform/result.h"

namespace merpsion {

// The listing files a send leaves in the work directory while it runs.
inline constexpr const char* kListingFiles[] = {"psimsize.txt", "tomsize.txt", "psilsize.txt",
                                                "tolsize.txt"};

inline constexpr const char* kSendCompleted = "File transfer from PC to Psion completed";
inline constexpr const char* kNoWholeSet =
    "The TOPSION directory holds no whole set of messages, so nothing was sent and the "
    "Psion was left as it was. Get messages first.";
inline constexpr const char* kTransferProblem =
    "There may have been a problem during file transfer";

// The byte total of a listing's text: the number after "file(s)" on the first
// line holding it, read through blanks and thousands separators ("12,345" and
// "12.345" both give 12345); 0 when no line holds "file(s)".
std::uint64_t listingTotalOfText(std::string_view text);

// As listingTotalOfText, but nullopt when no line holds "file(s)" followed
// by a number: a listing without its totals line proves nothing.
std::optional<std::uint64_t> findListingTotal(std::string_view text);

// The number of files a listing's text counts: the number before "file(s)"
// on the first line holding it; nullopt when there is none.
std::optional<std::uint64_t> findListingCount(std::string_view text);

// The byte total of a listing file as findListingTotal reads it (nullopt
// when it holds no totals line); a failure naming the file and the system's
// reason when it cannot be read.
[[nodiscard]] platform::Result<std::optional<std::uint64_t>> readListingTotal(
    const std::string& path);

// The size of the chosen drive in bytes, for the warning before a send on a
// link that cannot tell the drive's free space: drivekb from the settings,
// else the largest drive of that kind the model had.
std::uint64_t driveCapacity(const Settings& settings);

// Replaces the palmtop's set through the link and checks the byte totals.
Outcome sendFilesToPsion(AppState& state, Ui& ui, Link& link);

}  // namespace merpsion
