#pragma once

#include <source_location>

namespace qts {

// A numbered failure (1 to 255) of one of the program's operations. It carries the place of
// the program's own call of that operation, which the fatal report shows as its location.
// Operations that can fail take a trailing `std::source_location where =
// std::source_location::current()` and raise with it, so the place is the caller's line.
class RunTimeError {
public:
    explicit RunTimeError(int number,
                          std::source_location where = std::source_location::current()) noexcept
        : number_(number), where_(where) {}

    int number() const noexcept { return number_; }
    const std::source_location& where() const noexcept { return where_; }

private:
    int number_;
    std::source_location where_;
};

} // namespace qts
