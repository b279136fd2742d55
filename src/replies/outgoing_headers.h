// SPDX-License-Identifier: GPL-3.0-or-later
// The header block of an outgoing reply: a Message-ID line and a Date line
// made from the sender identity, the local clock and the zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/sender_identity.h"
#include "platform/clock.h"

namespace merpsion {

// The leading number of the identity's Message-ID number text ("123abc" is
// 123, "" and "abc" are 0), rounded to the nearest whole number (halves away
// from zero) and held within the 32-bit range.
std::int32_t messageIdNumber(std::string_view idNumberText);

// The serial placed between the timestamp and the domain: decimal digits,
// perhaps after a "-"; the same for the same n in every run.
std::string messageIdSerial(std::int32_t n);

// The address from its first "@" to its end; empty when it has none.
std::string messageIdDomain(std::string_view address);

// "yyyymmddhhnnss".
std::string timestampText(const platform::LocalDateTime& t);
// "ddd, d mmm yyyy hh:nn:ss" with the English day and month names.
std::string dateText(const platform::LocalDateTime& t);
// The moment a "yyyymmddhhnnss" timestamp names; nullopt when it is not one.
std::optional<platform::LocalDateTime> parseTimestamp(std::string_view text);

// Hands out the Message-IDs of one loading run. The timestamp is always the
// local time of the load; two replies loaded within one second (or an ID
// Outgoing holds already) would share an ID, and a news server drops the
// second of two equal ones as a duplicate, so the serial of a taken ID gets
// "." and the smallest number from 1 that makes it free.
class MessageIdSequence {
 public:
  // An ID that is not to be handed out (the text between "<" and ">").
  void take(std::string id) { taken_.insert(std::move(id)); }
  // The ID for a reply loaded at local moment t, marked taken.
  std::string next(const platform::LocalDateTime& t, std::string_view serial,
                   std::string_view domain);
  // The key of the last ID handed out: its timestamp, followed by "-" and the
  // serial's number when it has one ("20250303090507", "20250303090507-2");
  // empty before the first.
  const std::string& lastKey() const { return lastKey_; }

 private:
  std::unordered_set<std::string> taken_;
  std::string lastKey_;
  // The stamp, serial and domain of the last ID handed out and the number it
  // carried (0: none): the next ID of the same second starts past it, so a
  // second of thousands of replies is not searched from the start each time.
  std::string lastBase_;
  std::uint64_t lastNumber_ = 0;
};

// The key (as MessageIdSequence::lastKey) of a Message-ID line's ID:
// "Message-ID: <", 14 digits, then up to the "@" a serial, perhaps with "."
// and a number; "" when the text does not start so.
std::string messageIdKey(std::string_view idLine);

// The header block: "Message-ID: <" timestamp serial domain ">" CR LF, then
// "Date: " date " " zone CR LF. The Date line is made first; each line reads
// the clock for itself. The Message-ID comes through sequence.
std::string makeOutgoingHeaders(const SenderIdentity& sender, const platform::Clock& clock,
                                MessageIdSequence& sequence);

}  // namespace merpsion
