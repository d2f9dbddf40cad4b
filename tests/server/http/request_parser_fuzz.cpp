#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>

#include "server/http/request_parser.h"

// Any bytes as a request: the parser stops at its caps and never stores more than they allow.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    norvane::server::http::RequestParser parser(1024, 16, 4096);
    boost::beast::error_code error;
    std::size_t at = 0;
    while (at < size && !error && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(data + at, size - at), error);
        if (used == 0 && error == boost::beast::http::error::need_more) {
            break;
        }
        at += used;
    }
    if (parser.request().headers.size() > 16 || parser.request().body.size() > 4096) {
        __builtin_trap();
    }
    return 0;
}
