#pragma once
// Errors are values: one message, built as "context: cause".
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
};

inline Error wrapError(std::string_view context, const Error& inner) {
    std::string m(context);
    m += ": ";
    m += inner.message;
    return Error{std::move(m)};
}

// A value or an Error. Kept tiny on purpose: no exceptions, no hidden allocation beyond the members.
template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> v_;
};

// Outcome of an operation that gives nothing back: empty when it succeeded.
using Status = std::optional<Error>;
