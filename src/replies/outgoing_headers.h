// SPDX-License-Identifier: GPL-3.0-or-later
// The header block of an outgoing reply: a Message-ID line and a Date line
// made from the sender identity, the local clock and the zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The same wall-clock moment one second later (across days, months, years).
platform::LocalDateTime oneSecondLater(const platform::LocalDateTime& t);

// The moment a "yyyymmddhhnnss" timestamp names; nullopt when it is not one.
std::optional<platform::LocalDateTime> parseTimestamp(std::string_view text);

// Keeps the Message-ID timestamps of one loading run strictly increasing, so
// that two replies loaded within one second still get distinct Message-IDs:
// a news server drops the second of two equal ones as a duplicate.
class MessageIdSequence {
 public:
  // Makes every later moment come after t (the newest timestamp already in
  // the store, so that a run right after another does not repeat its IDs).
  void startAfter(const platform::LocalDateTime& t) { last_ = t; }
  // The moment to use for the next Message-ID, given what the clock read:
  // the clock's moment when it is past the previous one, else the previous
  // one plus one second.
  platform::LocalDateTime next(const platform::LocalDateTime& clockNow);
  // The timestamp text of the last moment handed out; empty before the first.
  std::string lastTimestamp() const;

 private:
  std::optional<platform::LocalDateTime> last_;
};

// The header block: "Message-ID: <" timestamp serial domain ">" CR LF, then
// "Date: " date " " zone CR LF. The Date line is made first; each line reads
// the clock for itself. The Message-ID's timestamp comes through sequence.
std::string makeOutgoingHeaders(const SenderIdentity& sender, const platform::Clock& clock,
                                MessageIdSequence& sequence);

}  // namespace merpsion
