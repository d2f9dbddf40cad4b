#pragma once

#include <optional>
#include <string_view>

namespace norvane::server::site {

// Which kind of port a request reached: the base port serves every scanner below its base path
// and the web page; a scanner's own port serves that scanner alone, at "/eSCL".
enum class PortKind { Base, Scanner };
// Who answers a request.
enum class Handler { Escl, Web };
enum class Match { Whole, Start };

struct Route {
    PortKind port;
    std::string_view path;
    // Whether the path is the request's whole path or how it starts.
    Match match;
    Handler handler;
};

// Every route of the site, tried in this order; a request that takes none is answered 404. On a
// scanner's own port everything is that scanner's (its page at "/", eSCL below "/eSCL/").
inline constexpr Route kRoutes[] = {
    {PortKind::Base, "/eSCL/", Match::Start, Handler::Escl},
    {PortKind::Base, "/", Match::Whole, Handler::Web},
    {PortKind::Base, "/index.html", Match::Whole, Handler::Web},
    {PortKind::Base, "/web/", Match::Start, Handler::Web},
    {PortKind::Base, "/api/", Match::Start, Handler::Web},
    {PortKind::Scanner, "/", Match::Start, Handler::Escl},
};

// The handler of the first route that a request for `path` on a port of that kind takes.
std::optional<Handler> routeOf(PortKind port, std::string_view path);

}  // namespace norvane::server::site
