// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of fetched replies: every reply the palmtop still lists that a
// fetch has already brought into the incoming directory, by name, size and
// content hash. It is written (whole, flushed) before a reply moves into the
// incoming directory, so a reply whose deletion on the palmtop failed, or was
// cut off, is deleted by the next fetch instead of being brought in again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace merpsion {

// The journal lives in its own directory under the work directory, which an
// export empties of its files: "journal/fetched.jnl".
inline constexpr const char* kReplyJournalDir = "journal";
inline constexpr const char* kReplyJournalName = "fetched.jnl";

// The SHA-256 of bytes, as 64 lower-case hexadecimal digits.
std::string contentHash(std::string_view bytes);

struct FetchedReply {
  std::string name;  // as the palmtop spells it
  std::uint64_t size = 0;
  std::string hash;  // contentHash of its bytes
};

class ReplyJournal {
 public:
  // The journal of a file's text. Lines that cannot be read are left out: a
  // reply they stood for may then be fetched twice, but is never lost.
  static ReplyJournal parse(std::string_view text);
  // The journal file at path; an empty journal when there is none. A
  // failure (a sentence naming the file and the reason) when it exists but
  // cannot be read.
  [[nodiscard]] static platform::Result<ReplyJournal> read(const std::string& path);

  // True when the journal holds a reply of this name (without regard to
  // letter case, as on the palmtop), size and hash.
  bool holds(const FetchedReply& reply) const;
  // Records a reply, in place of any other of its name.
  void add(FetchedReply reply);
  // Forgets every reply whose name is not among names: the palmtop no
  // longer lists it.
  void keepOnly(const std::vector<std::string>& names);
  // Forgets the replies of these names: their copies on the palmtop are gone.
  void forget(const std::vector<std::string>& names);
  std::size_t size() const { return byName_.size(); }

  // One line per reply: size, hash and name, the name's control characters,
  // blanks and "%" written as %XX; lines end with CR LF.
  std::string text() const;
  // Replaces the journal file with text() as one step. A failure is a
  // sentence naming the file and the reason.
  [[nodiscard]] platform::Status write(const std::string& path) const;

 private:
  std::map<std::string, FetchedReply> byName_;  // by the name's letters folded
};

}  // namespace merpsion
