// SPDX-License-Identifier: GPL-3.0-or-later
// How a step that can fail tells how it went: Status for a step that gives
// nothing back, Result<T> for one that gives a T. A failure carries its
// reason as the user and merpsion.log see it (a sentence naming the file and
// what the system said, or the system's bare reason where the function says
// so, for the caller to put into its own sentence). Both are [[nodiscard]]:
// a caller passes a failure up, shows and logs it, or says in a comment why
// it lets it go. A failure whose kind the caller must tell apart (a device
// gone, a full disk) also keeps the system's error code, set by the one
// function that met it.
#pragma once

#include <cassert>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace merpsion::platform {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure for the reason given (never empty: an empty one reads
  // "unknown reason").
  [[nodiscard]] static Status failure(std::string reason) {
    Status status;
    status.failed_ = true;
    status.reason_ = reason.empty() ? std::string("unknown reason") : std::move(reason);
    return status;
  }
  // A failure for the reason given that keeps the system's code, for a
  // caller that tells the kinds apart.
  [[nodiscard]] static Status failure(std::string reason, std::error_code code) {
    Status status = failure(std::move(reason));
    status.code_ = code;
    return status;
  }

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The reason of a failure; "" on success.
  [[nodiscard]] const std::string& reason() const { return reason_; }
  // The system's code of a failure that kept one; none (false) otherwise.
  [[nodiscard]] const std::error_code& code() const { return code_; }

 private:
  bool failed_ = false;
  std::string reason_;
  std::error_code code_;
};

inline Status failure(std::string reason) {
  return Status::failure(std::move(reason));
}

// A T, or the reason there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  // A value: anything a T is made of (a derived pointer for a base one).
  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::decay_t<U>, Status> &&
                                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : value_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  // A failure; status must be one.
  Result(Status status) : value_(std::in_place_index<1>, std::move(status)) {  // NOLINT
    assert(!std::get<1>(value_).ok());
  }

  [[nodiscard]] bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only on success.
  [[nodiscard]] T& value() & { return std::get<0>(value_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(value_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(value_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or fallback on a failure (whose reason the caller lets go);
  // named as std::optional's and std::expected's.
  [[nodiscard]] T value_or(T fallback) const {
    return ok() ? std::get<0>(value_) : std::move(fallback);
  }

  // The reason of a failure; "" on success.
  [[nodiscard]] const std::string& reason() const {
    static const std::string none;
    return ok() ? none : std::get<1>(value_).reason();
  }
  // The system's code of a failure that kept one; none otherwise.
  [[nodiscard]] const std::error_code& code() const {
    static const std::error_code none;
    return ok() ? none : std::get<1>(value_).code();
  }
  // The failure as a Status (success when there is a value), to pass up.
  [[nodiscard]] Status status() const { return ok() ? Status() : std::get<1>(value_); }

  // True when there is a value and it equals other (as std::optional and
  // std::expected compare with a value).
  template <typename U>
  friend bool operator==(const Result& result, const U& other) {
    return result.ok() && result.value() == other;
  }

 private:
  std::variant<T, Status> value_;
};

}  // namespace merpsion::platform
