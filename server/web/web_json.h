#pragma once

#include <nlohmann/json.hpp>

namespace norvane::server::web {

// The JSON of the page's routes, its members in the order they are set, as they were before the
// routes used a JSON library: peers and tests that read an answer as text keep its order.
using Json = nlohmann::ordered_json;

}  // namespace norvane::server::web
