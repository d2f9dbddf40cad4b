/*
 * Collects what Beast's parser reports, callback by callback, into one HttpRequest. The request
 * line comes first and may set absoluteHost_, which decides how the header fields after it are
 * counted and whether a Host field is kept. Body pieces, chunked or not, all pass through
 * appendBody, which holds the cap. A callback stops the parse by setting its error, and fault_
 * records which cap was the cause.
 */
#include "server/http/request_parser.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <cctype>
#include <string_view>

namespace norvane::server::http {

namespace beast = boost::beast;

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

RequestParser::RequestParser(std::size_t maxHeadBytes, std::size_t maxFields,
                             std::size_t maxBodyBytes)
    : maxFields_(maxFields), maxBodyBytes_(maxBodyBytes) {
    // The base parser enforces the head's size itself; the number of fields is counted in
    // on_field_impl.
    header_limit(static_cast<std::uint32_t>(maxHeadBytes));
    body_limit(maxBodyBytes);
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view methodText,
                                    beast::string_view target, int version,
                                    beast::error_code& error) {
    request_.method.assign(methodText.data(), methodText.size());
    request_.version = version;
    std::string_view text(target.data(), target.size());
    // The absolute form, which HTTP/1.1 servers must take: its authority stands for the Host
    // header, which it replaces once the fields are read, and the rest is the target.
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (!startsWithNoCase(text, scheme)) {
            continue;
        }
        text.remove_prefix(scheme.size());
        // With no slash or query, find_first_of gives npos, and the minimum makes the authority
        // the whole rest.
        const std::size_t end = std::min(text.find_first_of("/?"), text.size());
        const std::string_view authority = text.substr(0, end);
        if (authority.empty() || authority.find('@') != std::string_view::npos) {
            error = beast::http::error::bad_target;
            return;
        }
        absoluteHost_.emplace(authority);
        text.remove_prefix(end);
        // A target of host:8080 followed directly by "?x=1" leaves "?x=1" here; the slash put
        // first makes the target "/?x=1" and the path "/".
        if (!text.starts_with('/')) {
            request_.target = "/";
        }
        break;
    }
    request_.target.append(text.data(), text.size());
    request_.path = request_.target.substr(0, request_.target.find('?'));
}

// Must be overridden because it is pure virtual in the base; a request parser has no response to
// accept.
void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& error) {
    error = beast::http::error::bad_method;
}

void RequestParser::on_field_impl(beast::http::field field, beast::string_view name,
                                  beast::string_view value, beast::error_code& error) {
    if (absoluteHost_ && field == beast::http::field::host) {
        // The target's host replaces it.
        return;
    }
    // The target's host counts as the field it becomes.
    if (request_.headers.size() + (absoluteHost_ ? 1 : 0) >= maxFields_) {
        fault_ = Fault::TooManyFields;
        error = beast::http::error::header_limit;
        return;
    }
    // Copied, since the views point into the parser's input. Repeated fields stay separate
    // entries, in the order they came.
    request_.headers.emplace_back(std::string(name.data(), name.size()),
                                  std::string(value.data(), value.size()));
}

void RequestParser::on_header_impl(beast::error_code&) {
    if (absoluteHost_) {
        // Any Host field was dropped in on_field_impl, so this is the only one a lookup can find.
        request_.headers.emplace_back("Host", *absoluteHost_);
    }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      beast::error_code& error) {
    // The length is absent for a chunked body. It is checked before the reserve, so that a
    // declared length alone cannot claim more memory than the cap.
    if (length && *length > maxBodyBytes_) {
        fault_ = Fault::BodyTooLarge;
        error = beast::http::error::body_limit;
        return;
    }
    if (length) {
        request_.body.reserve(static_cast<std::size_t>(*length));
    }
}

// A piece that would pass the cap is not stored even in part. The result tells the parser how many
// bytes were taken.
std::size_t RequestParser::appendBody(beast::string_view piece, beast::error_code& error) {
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
