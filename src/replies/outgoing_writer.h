// SPDX-License-Identifier: GPL-3.0-or-later
// The record writer on the store's Outgoing table for one loading run: the
// records of a batch of replies are saved in one transaction.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "platform/result.h"
#include "store/store.h"

namespace merpsion {

// The fields a reply sets; References ("-") and Filename ("\") are fixed.
struct OutgoingRecord {
  std::string to;
  std::string subject;
  std::string message;
  std::string from;
  std::string date;  // the header block: Message-ID line, then Date line
  bool mail = false;
  bool keep = false;
};

// A record looked for in Outgoing: its To, Subject and Message, with a Date
// field that begins with "Message-ID: <" and the stamp.
struct OutgoingText {
  std::string to;
  std::string subject;
  std::string message;
};

class OutgoingWriter {
 public:
  // Opens the store and finds its Outgoing table; a failure is the store's
  // sentence (its kind the code when the store gave one).
  [[nodiscard]] static platform::Result<std::unique_ptr<OutgoingWriter>> open(
      const std::string& storePath, int busyTimeoutMs);

  // How many records a save committed (from the first), and why the rest
  // were not: a failure when the store refused one.
  struct Saved {
    std::size_t count = 0;
    platform::Status status;
  };

  // Saves the records together, in one transaction, calling afterEach once
  // a record is added. The commit runs as a long step (runLongStep), ui
  // answering meanwhile. All of them are committed, or, when the store
  // refused one (the status says why), those before it if the store would
  // still save them, else none.
  [[nodiscard]] Saved addAll(const std::vector<OutgoingRecord>& records, Ui& ui,
                             const std::function<void(std::size_t added)>& afterEach);

  // The IDs of the Message-ID lines (the text between "Message-ID: <" and
  // ">") at the start of the Date fields of Outgoing. Streams the table once;
  // calls yield now and then. A failure is the store's sentence.
  [[nodiscard]] platform::Result<std::vector<std::string>> messageIds(
      const std::function<void()>& yield);

  // Of the texts, by Message-ID key (messageIdKey), the keys that Outgoing
  // holds a record of: exactly that To, Subject and Message, and a Date field
  // whose Message-ID line has that key. Streams the table once; calls yield
  // now and then. A failure is the store's sentence.
  [[nodiscard]] platform::Result<std::vector<std::string>> held(
      const std::map<std::string, OutgoingText>& byStamp, const std::function<void()>& yield);

 private:
  explicit OutgoingWriter(std::unique_ptr<store::Database> db) : db_(std::move(db)) {}
  std::unique_ptr<store::Database> db_;
};

}  // namespace merpsion
