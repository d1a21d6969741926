#pragma once
// The one error type the core raises. Its message is the system's own text, UTF-8,
// worded exactly as the user is meant to read it.
#include <stdexcept>
#include <string>

namespace sliceva {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sliceva
