// SPDX-License-Identifier: GPL-3.0-or-later
// The store's steps as a test takes them: the value, or the failure thrown
// as the StoreError of its kind, for a test that expects one.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/result.h"
#include "store/store.h"

namespace merpsion::testing {

inline void orThrow(const platform::Status& status) {
  if (!status.ok())
    throw store::StoreError(status.code()
                                ? static_cast<store::StoreError::Kind>(status.code().value() - 1)
                                : store::StoreError::Kind::Failed,
                            status.reason());
}
// The same for a step that gives a value: the value, or its failure thrown.
template <typename T>
T orThrow(platform::Result<T> result) {
  if (!result) orThrow(result.status());
  return std::move(*result);
}

// The store at path, opened; its failure thrown.
inline std::unique_ptr<store::Database> openStore(
    const std::string& path, int busyTimeoutMs = store::kDefaultBusyTimeoutMs) {
  return orThrow(store::Database::open(path, busyTimeoutMs));
}

}  // namespace merpsion::testing
