// SPDX-License-Identifier: GPL-3.0-or-later
// The store's error sentences, made in one place so that every fault names
// the store, the table or field, and the reason the same way.
#pragma once

#include <string>
#include <string_view>

#include "store/store.h"

namespace merpsion::store::detail {

// "The message store PATH"
std::string storeName(std::string_view path);

StoreError cannotOpen(std::string_view path, std::string_view reason, int code = 0);
StoreError notAStore(std::string_view path, std::string_view reason);
StoreError damaged(std::string_view path, std::string_view reason);
StoreError readOnly(std::string_view path);
StoreError locked(std::string_view path, int code);
StoreError noTable(std::string_view path, std::string_view table);
StoreError noField(std::string_view path, std::string_view table, std::string_view field);
// "The message store PATH could not DOING: REASON."
StoreError failed(std::string_view path, std::string_view doing, std::string_view reason,
                  int code = 0);

}  // namespace merpsion::store::detail
