#include "common/caught_fault.h"

#include <cerrno>
#include <exception>
#include <iostream>

namespace norvane {

std::string caughtFaultText() {
    const std::exception_ptr fault = std::current_exception();
    if (!fault) {
        return {};
    }
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "a fault without a text";
    }
}

void reportFault(std::string_view context, std::string_view text) noexcept {
    try {
        std::string line = std::string(program_invocation_short_name) + ": " +
                           std::string(context) + ": " + std::string(text);
        for (char& character : line) {
            if (static_cast<unsigned char>(character) < 0x20 || character == '\x7f') {
                character = ' ';
            }
        }
        std::cerr << line << std::endl;
    } catch (...) {
        // Standard error is the last resort: there is nowhere left to report its own failure.
    }
}

void reportCaughtFault(std::string_view context) noexcept {
    if (!std::current_exception()) {
        return;
    }
    try {
        reportFault(context, caughtFaultText());
    } catch (...) {
        // The fault's text could not even be copied: nothing is left to report with.
    }
}

}  // namespace norvane
