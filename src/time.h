// Today's date, shown in two messages as an example of a nightly date.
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
  // The variable's value as text; nothing when unset or not valid text.
  virtual std::optional<std::string> var(const char* name) const = 0;
  // Whole seconds since the Unix epoch (negative before it), in UTC.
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

// The pure computation: nothing when `package_name` is the pinned test
// package or the clock lies before 2016-03-01; otherwise the UTC date.
std::optional<Date> today_from(const std::optional<std::string>& package_name,
                               std::int64_t unix_seconds);

std::optional<Date> try_today(const Environment& env);
Date today(const Environment& env);

}  // namespace time
}  // namespace tollgate
