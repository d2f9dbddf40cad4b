/*
 * Fills an HttpRequest from the callbacks of Beast's parser: the request line first, then each
 * field, then the body. Setting the error argument in a callback ends the parse, and fault_ keeps
 * which cap was the cause. Plain and chunked bodies both end in appendBody, so they share one
 * check.
 */
#include "server/http/request_parser.h"

#include <boost/beast/http/error.hpp>

namespace norvane::server::http {

namespace beast = boost::beast;

RequestParser::RequestParser(std::size_t maxHeadBytes, std::size_t maxFields,
                             std::size_t maxBodyBytes)
    : maxFields_(maxFields), maxBodyBytes_(maxBodyBytes) {
    // The base parser counts the head's bytes itself, in 32 bits, so the cap must fit in them.
    header_limit(static_cast<std::uint32_t>(maxHeadBytes));
    body_limit(maxBodyBytes);
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view methodText,
                                    beast::string_view target, int, beast::error_code&) {
    // The views point into the input buffer and hold only during the call, hence the copies.
    request_.method.assign(methodText.data(), methodText.size());
    request_.target.assign(target.data(), target.size());
    // "/page?n=2" gives the path "/page"; without a '?' find returns npos and the whole target is
    // taken.
    request_.path = request_.target.substr(0, request_.target.find('?'));
}

void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& error) {
    error = beast::http::error::bad_method;
}

void RequestParser::on_field_impl(beast::http::field, beast::string_view name,
                                  beast::string_view value, beast::error_code& error) {
    // With a cap of 64 the 65th field fails; repeated names each count.
    if (request_.headers.size() >= maxFields_) {
        fault_ = Fault::TooManyFields;
        error = beast::http::error::header_limit;
        return;
    }
    request_.headers.emplace_back(std::string(name.data(), name.size()),
                                  std::string(value.data(), value.size()));
}

void RequestParser::on_header_impl(beast::error_code&) {}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      beast::error_code& error) {
    // A declared length is refused before memory is reserved for it. A chunked body declares none,
    // so only appendBody bounds it.
    if (length && *length > maxBodyBytes_) {
        fault_ = Fault::BodyTooLarge;
        error = beast::http::error::body_limit;
        return;
    }
    if (length) {
        request_.body.reserve(static_cast<std::size_t>(*length));
    }
}

std::size_t RequestParser::appendBody(beast::string_view piece, beast::error_code& error) {
    // With a cap of 65536 and 65000 bytes stored, a piece of 600 is refused whole.
    if (request_.body.size() + piece.size() > maxBodyBytes_) {
        fault_ = Fault::BodyTooLarge;
        error = beast::http::error::body_limit;
        return 0;
    }
    request_.body.append(piece.data(), piece.size());
    return piece.size();
}

std::size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code& error) {
    return appendBody(body, error);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                              beast::error_code& error) {
    return appendBody(body, error);
}

void RequestParser::on_finish_impl(beast::error_code&) {}

}  // namespace norvane::server::http
