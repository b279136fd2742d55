// SPDX-License-Identifier: GPL-3.0-or-later
// The demo store's senders: names with cp1252 letters, addresses, zones and
// the three ways a From line gave them.
#pragma once

#include <array>
#include <string>

#include "storemaker/demo_dates.h"

namespace merpsion::storemaker::demo {

enum class FromStyle { angle, quoted, paren };

struct Person {
  const char* name;  // the friendly name
  const char* address;
  Zone zone;
  FromStyle style = FromStyle::angle;
};

extern const std::array<Person, 16> kPeople;

// The From text: "Name <address>", "\"Name\" <address>" or "address (Name)".
std::string fromText(const Person& p);
// How the person signs ("Jo" of "Smith, Jo").
std::string firstName(const Person& p);
// The part of the address after "@".
std::string domainOf(const Person& p);

}  // namespace merpsion::storemaker::demo
