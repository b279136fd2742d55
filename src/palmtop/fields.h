// The fields the palmtop's group lines, subject records and message records
// share: "0000000" offsets, "000" numbers, "@@@" counts, and the mark in
// column 13.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace merpsion::palmtop {

// Offsets are seven digits.
inline constexpr std::uint64_t kMaxOffset = 9'999'999;

// Where the mark stands (column 13, counted from 1) and what it may be.
inline constexpr std::size_t kMarkAt = 12;
inline constexpr char kUnreadMark = '*';
inline constexpr char kReadMark = ' ';
inline constexpr char kAllReadMark = 'D';  // a group line the palmtop's reader marked

// value with leading zeros to width digits ("0000042").
std::string digitsField(std::uint64_t value, int width);

// value right-aligned in three characters ("  7").
std::string countField(std::uint64_t value);

}  // namespace merpsion::palmtop
