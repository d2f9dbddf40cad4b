#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "server/http/http_message.h"

namespace norvane::server::http {

// Parses one request into an HttpRequest under caps on the head's size, the number of header
// fields and the body's size; a request beyond one fails with the matching error before more of
// it is stored. A target in the absolute form ("http://host:port/eSCL/ScannerStatus") is taken as
// its path, and its host and port as the Host header, whatever Host said. Holds no I/O: the
// connection feeds it.
class RequestParser : public boost::beast::http::basic_parser<true> {
  public:
    enum class Fault { None, HeadTooLarge, TooManyFields, BodyTooLarge };

    RequestParser(std::size_t maxHeadBytes, std::size_t maxFields, std::size_t maxBodyBytes);

    HttpRequest& request() { return request_; }
    // Why the last parse failed, when it was a cap.
    Fault fault() const { return fault_; }

  private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                         boost::beast::string_view target, int version,
                         boost::beast::error_code& error) override;
    void on_response_impl(int, boost::beast::string_view, int,
                          boost::beast::error_code& error) override;
    void on_field_impl(boost::beast::http::field field, boost::beast::string_view name,
                       boost::beast::string_view value, boost::beast::error_code& error) override;
    void on_header_impl(boost::beast::error_code& error) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                           boost::beast::error_code& error) override;
    std::size_t on_body_impl(boost::beast::string_view body,
                             boost::beast::error_code& error) override;
    void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                              boost::beast::error_code& error) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                   boost::beast::error_code& error) override;
    void on_finish_impl(boost::beast::error_code& error) override;

    std::size_t appendBody(boost::beast::string_view piece, boost::beast::error_code& error);

    const std::size_t maxFields_;
    const std::size_t maxBodyBytes_;
    HttpRequest request_;
    // The authority of an absolute target ("http://HOST:PORT/..."), which the Host header
    // takes.
    std::optional<std::string> absoluteHost_;
    Fault fault_ = Fault::None;
};

}  // namespace norvane::server::http
