// SPDX-License-Identifier: GPL-3.0-or-later
// What the newsgroup selection shows and gives back: the subscribed groups,
// which of them are selected, and the two tick boxes.
#pragma once

#include <string>
#include <vector>

namespace merpsion {

struct NewsgroupSelection {
  std::vector<std::string> entries;  // the list, one entry per subscribed group
  std::vector<bool> selected;        // parallel to entries
  bool unreadNewsOnly = true;        // "Process unread newsgroup messages only"
  bool transferMail = true;          // "Transfer unread mail"
};

}  // namespace merpsion
