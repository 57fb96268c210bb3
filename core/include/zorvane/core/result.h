#pragma once
// The one shape of a fallible operation: a value, or a text that says what
// went wrong. The text is the system's own (shown to the user or logged as
// it stands), so callers pass it on rather than rewording it.
//
//   Result<Keypair> loadIdentity(...);
//   auto r = loadIdentity(...);
//   if (!r) return fail(r.error());
//   use(*r);
//
// Result<void> is the shape of an operation that has nothing to return.

#include <string>
#include <utility>
#include <variant>

namespace zorvane::core {

// The failing side, convertible into any Result.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only on success.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or fallback on failure.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Empty on success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_);
  }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : ok_(false), error_(std::move(failure.text)) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

using Status = Result<void>;

inline Status success() { return Status{}; }

}  // namespace zorvane::core
