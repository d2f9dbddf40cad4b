/*
 * Tests the choice of a handler from the kind of port and the path. On the base port "/" and
 * "/index.html" match as whole paths, while the other routes need their prefix with its closing
 * slash: "/eSCL/" is routed, "/eSCL" and "/eSCLx/ScannerStatus" are not.
 */
#include "server/site/route_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvane::server::site {
namespace {

TEST(RouteTableTest, EachPathGoesToOneHandlerOrToNone) {
    // An empty optional means that no handler takes the path. On a scanner's port even web paths
    // such as "/api/scans" go to eSCL, and just the empty path has no handler.
    const struct {
        PortKind port;
        const char* path;
        std::optional<Handler> handler;
    } cases[] = {
        {PortKind::Base, "/", Handler::Web},
        {PortKind::Base, "/index.html", Handler::Web},
        {PortKind::Base, "/web/app.js", Handler::Web},
        {PortKind::Base, "/api/scans", Handler::Web},
        {PortKind::Base, "/eSCL/ScannerStatus", Handler::Escl},
        {PortKind::Base, "/eSCL/", Handler::Escl},
        {PortKind::Base, "/eSCL", std::nullopt},
        {PortKind::Base, "/eSCLx/ScannerStatus", std::nullopt},
        {PortKind::Base, "/index.htm", std::nullopt},
        {PortKind::Base, "/api", std::nullopt},
        {PortKind::Base, "/favicon.ico", std::nullopt},
        {PortKind::Base, "", std::nullopt},
        // A scanner's own port is that scanner's alone: never the web page's.
        {PortKind::Scanner, "/", Handler::Escl},
        {PortKind::Scanner, "/eSCL/ScannerStatus", Handler::Escl},
        {PortKind::Scanner, "/index.html", Handler::Escl},
        {PortKind::Scanner, "/api/scans", Handler::Escl},
        {PortKind::Scanner, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routeOf(c.port, c.path), c.handler)
            << (c.port == PortKind::Base ? "base port " : "scanner port ") << c.path;
    }
}

}  // namespace
}  // namespace norvane::server::site
