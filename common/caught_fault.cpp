#include "common/caught_fault.h"

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

namespace norvane {

namespace {

std::string faultText(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "a fault without a text";
    }
}

}  // namespace

void reportCaughtFault(std::string_view context) noexcept {
    const std::exception_ptr fault = std::current_exception();
    if (!fault) {
        return;
    }
    try {
        std::string line = std::string(program_invocation_short_name) + ": " +
                           std::string(context) + ": " + faultText(fault);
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

}  // namespace norvane
