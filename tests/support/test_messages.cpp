// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_messages.h"

#include <utility>

namespace merpsion::testing {

// Builds the message records that tests store, from one argument per field. onePiece makes a value
// for the mes argument, whose default leaves all six pieces as nullopt.
storemaker::MessageRecord storedMessage(std::optional<std::int64_t> read,
                                        std::optional<std::string> group,
                                        std::optional<std::string> subject, std::string messageId,
                                        std::optional<std::string> date,
                                        std::optional<std::string> from,
                                        std::optional<std::string> friendlyName, Pieces mes) {
  storemaker::MessageRecord m;
  m.read = read;
  m.orgGrp = std::move(group);
  m.subject = std::move(subject);
  m.messageId = std::move(messageId);
  m.date = std::move(date);
  m.from = std::move(from);
  m.frenName = std::move(friendlyName);
  m.mes = std::move(mes);
  return m;
}

// onePiece("Hi") gives {"Hi", "-", "-", "-", "-", "-"}: the unused pieces are present and hold a
// dash, which is not the same as nullopt.
Pieces onePiece(std::string text) {
  return {std::move(text), "-", "-", "-", "-", "-"};
}

}  // namespace merpsion::testing
