// A value or what kept a function from giving it. Lower layers return these
// instead of reporting, so that the caller (a walk or a command) decides
// whether a failure ends the run, is a warning, or is not worth a word.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// What went wrong, as the reporter shows it: `message` after the program's
// prefix, then the system error when there is one. `notes` are said first,
// each as a warning of its own ("in directory sub:" ...), then `listing` as
// it is (lines without the prefix: the values an option takes ...).
struct Problem {
  std::string message;
  int error = 0;
  std::vector<std::string> notes{};
  std::string listing{};
};

// A Problem from a printf-style message.
[[gnu::format(printf, 2, 3)]] Problem make_problem(int error, const char* format, ...);

// Says the problem as a warning (the notes first).
void report_warning(const Problem& problem);
// Says the problem and ends the program with status 1 after the fatal
// clean-ups, exactly as report_problem(1, ...) does.
[[noreturn]] void report_fatal(const Problem& problem);

// The failure side of an Expected, to construct one from.
template <typename E>
struct Unexpected {
  E error;
};
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E = Problem>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  Expected(Unexpected<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }

  T value_or(T fallback) && { return has_value() ? std::move(value()) : std::move(fallback); }
  // The value, or the end of the program with the problem said: for callers
  // to whom this failure is fatal.
  T or_exit() && {
    if (!has_value()) report_fatal(error());
    return std::move(value());
  }

 private:
  std::variant<T, E> state_;
};

// Nothing to give, or the failure.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <typename F>
  Expected(Unexpected<F> failure) : error_(std::move(failure.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  void or_exit() const {
    if (failed_) report_fatal(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Expected<void, Problem>;
