#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// Why an operation failed, in the words the window or the command line shows.
struct Failure {
    QString text;
};

// What an operation that can fail gives back: its value, or why it failed; in the shape of
// C++23's std::expected, which the compilers the program is built with do not all have.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return state.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(state); }
    const T& value() const& { return std::get<0>(state); }
    T&& value() && { return std::get<0>(std::move(state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Only after a failure.
    const QString& error() const { return std::get<1>(state).text; }

  private:
    std::variant<T, Failure> state;
};

// An operation that gives nothing back but can fail.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failed(std::move(failure)) {}

    bool has_value() const { return !failed; }
    explicit operator bool() const { return has_value(); }
    // Only after a failure.
    const QString& error() const { return failed->text; }

  private:
    std::optional<Failure> failed;
};
