#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// What kind of failure an operation met, for callers that act on it; the text says it to the user.
enum class FailureCode {
    invalid,       // the input is refused (an empty name, a template that cannot work)
    not_found,     // no such run, file or folder
    busy,          // in progress, or being undone elsewhere
    done_already,  // undone already, or nothing left to do
    later_runs,    // later runs moved the files again
    unreadable,    // a file that cannot be read, or not in its format
    not_written,   // a file that cannot be written (the rules, a journal, the run numbers)
    system,        // another error the system reported
    // Of a file: the target folder of its run went away (a disk unmounted); the folder.
    target_gone,
    // Of a run, each naming why (the words of another failure): its journal could not be
    // started, so it touched nothing; its journal could be written no longer, so it stopped;
    // it stopped by itself before its last file.
    not_recorded,
    record_stopped,
    run_stopped,
};

// Why an operation failed: its kind and the words the window or the command line shows. Where
// the words are made from the kind, arguments holds what they name (failure_of).
struct Failure {
    FailureCode code = FailureCode::system;
    QString text;
    QStringList arguments = {};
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
    // Only after a failure: the words shown, and the kind.
    const QString& error() const { return std::get<1>(state).text; }
    FailureCode code() const { return std::get<1>(state).code; }
    const Failure& failure() const { return std::get<1>(state); }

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
    // Only after a failure: the words shown, and the kind.
    const QString& error() const { return failed->text; }
    FailureCode code() const { return failed->code; }
    const Failure& failure() const { return *failed; }

  private:
    std::optional<Failure> failed;
};
