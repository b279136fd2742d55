// SPDX-License-Identifier: GPL-3.0-or-later
// How the store names a newsgroup's message table.
#pragma once

#include <string>
#include <string_view>

namespace merpsion::store {

// A dotted group name as its table name: every "." becomes ":"
// ("merrow.help.hardware" is the table "merrow:help:hardware").
std::string tableNameFromGroup(std::string_view group);

}  // namespace merpsion::store
