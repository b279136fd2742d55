// SPDX-License-Identifier: GPL-3.0-or-later
// The English names of the months and weekdays that dates are written with.
#pragma once

#include <array>
#include <string_view>

namespace merpsion::platform {

inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 0 is Sunday, as std::chrono::weekday::c_encoding counts.
inline constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};

}  // namespace merpsion::platform
