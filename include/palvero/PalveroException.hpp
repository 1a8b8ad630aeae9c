// The one error value of the public API.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "palvero/Export.hpp"

namespace palvero {

/// An error with one of the library's fixed codes (or the service's own) and its description.
class PALVERO_EXPORT PalveroException : public std::exception {
  public:
    /// Makes an error; both texts are stored unchanged.
    PalveroException(std::string errorCode, std::string errorDescription)
        : errorCode_(std::move(errorCode)), errorDescription_(std::move(errorDescription)) {}

    /// The machine-readable code, e.g. "ERROR_JSON_EXCEPTION" or the service's code.
    const std::string& errorCode() const noexcept { return errorCode_; }
    /// Sets errorCode().
    void setErrorCode(std::string code) { errorCode_ = std::move(code); }

    /// The human-readable message.
    const std::string& errorDescription() const noexcept { return errorDescription_; }
    /// Sets errorDescription().
    void setErrorDescription(std::string description) { errorDescription_ = std::move(description); }

    /// The description, for code that catches std::exception.
    const char* what() const noexcept override { return errorDescription_.c_str(); }

    /// Equal when both the code and the description are.
    friend bool operator==(const PalveroException& a, const PalveroException& b) {
        return a.errorCode_ == b.errorCode_ && a.errorDescription_ == b.errorDescription_;
    }

  private:
    std::string errorCode_;
    std::string errorDescription_;
};

}  // namespace palvero
