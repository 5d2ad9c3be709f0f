// Today's date, shown in two messages as an example of a nightly date, and
// the environment it is read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "version.h"

namespace tollgate {

// The two things outside the tokens that the core reads. The compiler bridge
// supplies them from the Rust side; SystemEnvironment reads the process.
class Environment {
 public:
  // The variable's value; nothing when unset (or, from the bridge, not valid
  // text).
  virtual std::optional<std::string> var(const char* name) const = 0;
  // Whole seconds since the Unix epoch, rounded down (negative before it), in
  // UTC.
  virtual std::int64_t unix_seconds() const = 0;

 protected:
  ~Environment() = default;
};

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> var(const char* name) const override;
  std::int64_t unix_seconds() const override;
};

namespace time {

inline constexpr Date FALLBACK_TODAY{2025, 2, 25};

// The pure computation: nothing when `package_name` is exactly the pinned
// test package "tollgate-tests", when the clock lies before 2016-03-01, or
// when the year would not fit 16 bits; otherwise the calendar date in UTC.
std::optional<Date> today_from(const std::optional<std::string>& package_name,
                               std::int64_t unix_seconds);

// today_from with CARGO_PKG_NAME and the clock of `env`, read afresh.
std::optional<Date> try_today(const Environment& env);
// try_today, or FALLBACK_TODAY when it has no date.
Date today(const Environment& env);

}  // namespace time
}  // namespace tollgate
