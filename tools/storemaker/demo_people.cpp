// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/demo_people.h"

namespace merpsion::storemaker::demo {

// clang-format off
const std::array<Person, 16> kPeople = {{
    {"Bob Smith", "bob@example.com", Zone::uk},
    {"Carol Jones", "carol.jones@example.org", Zone::uk},
    {"Ren\xE9" "e Dubois",
     "renee@example.fr", Zone::central},
    {"Dave Patel", "dave@patel.example.co.uk", Zone::uk},
    {"Se\xE1n O'Brien", "sean.obrien@example.ie", Zone::uk},
    {"Zo\xEB Hart", "zoe@example.co.uk", Zone::uk},
    {"Helen Ng", "helen@merrow.example", Zone::uk},
    {"\xC9ric Lef\xE8vre", "eric.lefevre@example.fr", Zone::central},
    {"Mike Hardy", "mike@example.net", Zone::eastern},
    {"J\xFCrgen Wei\xDF", "jw@example.de", Zone::central},
    {"Tom Baker", "tbaker@example.com", Zone::eastern},
    {"Priya Shah", "priya@example.co.uk", Zone::uk},
    {"Smith, Jo", "jo.smith@example.com", Zone::uk, FromStyle::quoted},
    {"Old Grumpy", "grumpy@example.net", Zone::uk, FromStyle::paren},
    {"Fran\xE7oise Martin", "fmartin@example.fr", Zone::central},
    {"Ian Mackay", "ian@merrow.example", Zone::uk},
}};
// clang-format on

std::string fromText(const Person& p) {
  // Quoted and paren return from their own case; angle breaks out to the return after the switch,
  // so that return also closes the function for the default style.
  switch (p.style) {
    case FromStyle::quoted:
      // The quotes keep a comma inside the name from being read as a separator between two
      // addresses.
      return std::string("\"") + p.name + "\" <" + p.address + ">";
    case FromStyle::paren:
      return std::string(p.address) + " (" + p.name + ")";
    case FromStyle::angle:
      break;
  }
  return std::string(p.name) + " <" + p.address + ">";
}

std::string firstName(const Person& p) {
  const std::string name = p.name;
  // In "Smith, Jo" the comma is at 5, so the text from 7 is taken. A quoted name must therefore
  // contain a comma and a space.
  if (p.style == FromStyle::quoted) return name.substr(name.find(", ") + 2);
  // Without a space, find gives npos and substr returns the whole name.
  return name.substr(0, name.find(' '));
}

std::string domainOf(const Person& p) {
  const std::string address = p.address;
  // An address without "@" comes back whole, since npos + 1 wraps to 0.
  return address.substr(address.find('@') + 1);
}

}  // namespace merpsion::storemaker::demo
