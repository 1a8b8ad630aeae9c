// A value or an error, as the readers and parsers hand them back; they never throw.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "palvero/PalveroException.hpp"

namespace palvero {

/// The pair (value, error). As a rule exactly one is set; where a reader says so both may be empty
/// (it had nothing to build), and such a result is neither ok() nor failed().
/// `T` is an entity pointer (`std::shared_ptr<User>`, null when absent) or an optional value.
template <class T>
struct Result {
    /// The value read; null (or unset) when there is none.
    T value{};
    /// The error, when reading failed.
    std::optional<PalveroException> error;

    /// A result holding `v`.
    static Result success(T v) { return Result{std::move(v), std::nullopt}; }
    /// A result holding the error `e` and no value.
    static Result failure(PalveroException e) { return Result{T{}, std::move(e)}; }
    /// A result holding the error of `code` and `description` and no value.
    static Result failure(std::string code, std::string description) {
        return failure(PalveroException(std::move(code), std::move(description)));
    }

    /// True when it holds a value and no error.
    bool ok() const noexcept { return !error.has_value() && holdsValue(); }
    /// True when it holds an error.
    bool failed() const noexcept { return error.has_value(); }
    /// True when it holds neither a value nor an error.
    bool empty() const noexcept { return !error.has_value() && !holdsValue(); }

  private:
    template <class U>
    struct Nullable : std::false_type {};
    template <class U>
    struct Nullable<std::shared_ptr<U>> : std::true_type {};
    template <class U>
    struct Nullable<std::optional<U>> : std::true_type {};

    bool holdsValue() const noexcept {
        if constexpr (Nullable<T>::value)
            return static_cast<bool>(value);
        else
            return true;
    }
};

}  // namespace palvero
