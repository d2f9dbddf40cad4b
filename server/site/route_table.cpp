/*
 * Takes the first entry of kRoutes that fits both port kind and path: on the base port "/web/a.js"
 * goes to Web, "/web" nowhere.
 */
#include "server/site/route_table.h"

namespace norvane::server::site {

std::optional<Handler> routeOf(PortKind port, std::string_view path) {
    for (const Route& route : kRoutes) {
        const bool taken =
            route.match == Match::Whole ? path == route.path : path.starts_with(route.path);
        if (route.port == port && taken) {
            return route.handler;
        }
    }
    return std::nullopt;
}

}  // namespace norvane::server::site
