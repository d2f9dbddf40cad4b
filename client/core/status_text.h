#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/core/message_id.h"

namespace norvane::client {

// One status panel text: messages and fixed texts joined in order, nothing added between them;
// drawn in red when it reports a failure. A message may take arguments, which stand in for its
// %1, %2, ... in the text of the interface language.
struct StatusText {
    struct Part {
        int messageId = -1;  // -1: `text` is shown as it is
        std::string text;
        std::vector<std::string> arguments;
        bool operator==(const Part&) const = default;
    };

    std::vector<Part> parts;
    bool isError = false;

    static StatusText of(messages::Id id, bool isError = false) {
        return StatusText{{Part{id, {}, {}}}, isError};
    }
    static StatusText of(messages::Id id, std::vector<std::string> arguments,
                         bool isError = false) {
        return StatusText{{Part{id, {}, std::move(arguments)}}, isError};
    }
    static StatusText fixed(std::string text, bool isError = false) {
        return StatusText{{Part{-1, std::move(text), {}}}, isError};
    }
    StatusText& then(messages::Id id, std::vector<std::string> arguments = {}) {
        parts.push_back(Part{id, {}, std::move(arguments)});
        return *this;
    }
    StatusText& then(std::string text) {
        parts.push_back(Part{-1, std::move(text), {}});
        return *this;
    }
    bool operator==(const StatusText&) const = default;
};

}  // namespace norvane::client
