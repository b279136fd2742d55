// SPDX-License-Identifier: GPL-3.0-or-later
// Writes message stores that follow the store schema: exact fixtures for the
// tests and realistic, seeded demo and benchmark stores.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merpsion::storemaker {

// One record of a message table. A field left nullopt is stored as NULL.
struct MessageRecord {
  std::optional<std::int64_t> read = 0;  // 0 false, -1 (or any non-zero) true
  std::optional<std::string> orgGrp;
  std::optional<std::string> subject;
  std::optional<std::string> messageId;
  std::optional<std::string> date;
  std::optional<std::string> from;
  std::optional<std::string> frenName;
  std::array<std::optional<std::string>, 6> mes{};  // Mes1 to Mes6
};

struct MessageTable {
  std::string name;  // "Mail" or a group's table name ("merrow:help:hardware")
  std::vector<MessageRecord> messages;
};

// One "INI Info" record: Data01 to Data10, nullopt stored as NULL.
using IniRecord = std::array<std::optional<std::string>, 10>;

struct StoreContents {
  std::vector<IniRecord> iniInfo;    // usually two records
  std::vector<MessageTable> tables;  // "Mail" and the group tables
  bool withOutgoing = true;          // create the empty "Outgoing" table
  // Long-message files beside the store: path relative to the store's
  // directory with "\" as the separator (as Mes2 names it), and the content.
  std::vector<std::pair<std::string, std::string>> longFiles;
};

// The usual two "INI Info" records: name, address, Message-ID number; the keep
// text and the subscribed groups (each line ended by CR LF).
std::vector<IniRecord> iniRecords(const std::string& name, const std::string& address,
                                  const std::string& idNumber, const std::string& keepText,
                                  const std::vector<std::string>& groups);

// Creates dir (if needed) and writes dir/merrow.mdb (replacing it) and the
// long-message files. Throws std::runtime_error naming what failed.
void writeStore(const std::string& dir, const StoreContents& contents);

struct DemoOptions {
  unsigned seed = 1;
  int groups = 6;            // newsgroup tables besides Mail
  int messages = 240;        // messages in all, Mail included
  double unreadShare = 0.6;  // share of unread messages
  bool longMessages = true;  // a few bodies in long-message files
};

// A realistic store, the same for the same options: threads with "Re: " and
// "RE:" subjects, case-only differences, a subject over 60 characters, read
// and unread messages, bodies over Mes1 to Mes6 with "-" pieces, long
// messages in files, cp1252 bytes (é, £, curly quotes).
StoreContents demoStore(const DemoOptions& options);

// Writes a demo store straight to dir without holding it in memory, for
// benchmark sizes (100,000 messages in seconds).
void writeDemoStore(const std::string& dir, const DemoOptions& options);

}  // namespace merpsion::storemaker
