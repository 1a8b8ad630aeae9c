// A value or an error, as the readers and parsers hand them back; they never throw.
#pragma once

#include <optional>
#include <utility>

#include "palvero/PalveroException.hpp"

namespace palvero {

/// The pair (value, error). As a rule exactly one is set; where a reader says so both may be empty.
/// `T` is an entity pointer (`std::shared_ptr<User>`, null when absent) or an optional value.
template <class T>
struct Result {
    T value{};
    std::optional<PalveroException> error;

    static Result success(T v) { return Result{std::move(v), std::nullopt}; }
    static Result failure(PalveroException e) { return Result{T{}, std::move(e)}; }
    static Result failure(std::string code, std::string description) {
        return failure(PalveroException(std::move(code), std::move(description)));
    }

    bool ok() const noexcept { return !error.has_value(); }
};

}  // namespace palvero
