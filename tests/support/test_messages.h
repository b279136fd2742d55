// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' one builder of stored messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "storemaker/store_maker.h"

namespace merpsion::testing {

using Pieces = std::array<std::optional<std::string>, 6>;

// A message record with every field as given; nullopt is stored as NULL.
storemaker::MessageRecord storedMessage(std::optional<std::int64_t> read,
                                        std::optional<std::string> group,
                                        std::optional<std::string> subject, std::string messageId,
                                        std::optional<std::string> date = std::nullopt,
                                        std::optional<std::string> from = std::nullopt,
                                        std::optional<std::string> friendlyName = std::nullopt,
                                        Pieces mes = {});

// A body in Mes1 alone, the other five pieces "-".
Pieces onePiece(std::string text);

}  // namespace merpsion::testing
