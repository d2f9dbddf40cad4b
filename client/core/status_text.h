#pragma once

#include <string>
#include <utility>
#include <vector>

namespace norvane::client {

// Identifiers of the main window's messages that the scan job and the list query show. The
// window looks each up in the interface language active when it is shown.
enum MessageId : int {
    IDS_12 = 12,
    IDS_15 = 15,
    IDS_16 = 16,
    IDS_17 = 17,
    IDS_18 = 18,
    IDS_87 = 87,
    IDS_88 = 88,
    IDS_92 = 92,
    IDS_93 = 93,
    IDS_95 = 95,
    IDS_97 = 97,
    IDS_98 = 98,
    IDS_102 = 102,
    IDS_106 = 106,
    IDS_107 = 107,
    IDS_108 = 108,
    IDS_109 = 109,
    IDS_111 = 111,
    // Messages of this program beyond the original tables.
    IDS_120 = 120,  // no page was scanned
    IDS_200 = 200,  // the server stopped answering
    IDS_201 = 201,  // the connection was lost
    IDS_202 = 202,  // an empty file: no page
    IDS_203 = 203,  // a reply beyond the protocol's limits
};

// One status panel text: messages and fixed texts joined in order, nothing added between them;
// drawn in red when it reports a failure.
struct StatusText {
    struct Part {
        int messageId = -1;  // -1: `text` is shown as it is
        std::string text;
        bool operator==(const Part&) const = default;
    };

    std::vector<Part> parts;
    bool isError = false;

    static StatusText of(MessageId id, bool isError = false) {
        return StatusText{{Part{id, {}}}, isError};
    }
    static StatusText fixed(std::string text, bool isError = false) {
        return StatusText{{Part{-1, std::move(text)}}, isError};
    }
    StatusText& then(MessageId id) {
        parts.push_back(Part{id, {}});
        return *this;
    }
    StatusText& then(std::string text) {
        parts.push_back(Part{-1, std::move(text)});
        return *this;
    }
    bool operator==(const StatusText&) const = default;
};

}  // namespace norvane::client
