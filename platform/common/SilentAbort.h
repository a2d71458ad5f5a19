#pragma once

#include <exception>

namespace platform {

/// Thrown to cancel an operation without a message: the web-form layer shows
/// nothing for it, the database layer leaves the data set as it was.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação cancelada"; }
};

}  // namespace platform
