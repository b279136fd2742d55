// SPDX-License-Identifier: GPL-3.0-or-later
// The names of replies on their way in, as they are read back: the "being
// loaded" names of the reply loader (NAME.TIMESTAMP.loading) and the journal
// of fetched replies. A name read back is the name written, and a journal
// read back holds what was written into it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/reply_journal.h"
#include "replies/load_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A name found in the incoming directory.
  if (const auto loading = merpsion::parseLoadingName(text)) {
    if (loading->key.size() < 14 || loading->replyName.empty()) __builtin_trap();
    if (merpsion::loadingName(loading->replyName, loading->key) != text) __builtin_trap();
  }
  // Any reply name given a "being loaded" name comes back whole.
  if (!text.empty())
    for (const char* key : {"20250303090507", "20250303090507-12"}) {
      const auto back = merpsion::parseLoadingName(merpsion::loadingName(text, key));
      if (!back || back->replyName != text || back->key != key) __builtin_trap();
    }

  // A journal file as found: what it reads as is written and read back the same.
  const merpsion::ReplyJournal journal = merpsion::ReplyJournal::parse(text);
  const std::string written = journal.text();
  if (merpsion::ReplyJournal::parse(written).text() != written) __builtin_trap();

  // A reply of this name, as a fetch records it, is held after the round trip.
  if (!text.empty()) {
    merpsion::ReplyJournal one;
    const merpsion::FetchedReply reply{std::string(text), size, merpsion::contentHash(text)};
    one.add(reply);
    const merpsion::ReplyJournal back = merpsion::ReplyJournal::parse(one.text());
    if (back.size() != 1 || !back.holds(reply)) __builtin_trap();
  }
  return 0;
}
