#pragma once

#include <optional>

#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// Pages are straightened when their text lines lie between these angles off the horizontal,
// either way: below the smallest an upright page is never turned (a turn by so little would only
// blur it), and beyond the largest no feeder delivers a page.
inline constexpr double kLeastSkewDegrees = 0.5;
inline constexpr double kMostSkewDegrees = 15;

// The angle in degrees, clockwise, by which `page` must be turned for its text lines to run level;
// nothing when the page shows no lines to tell by.
std::optional<double> findSkew(PIX* page);

// `page` turned level when it is skewed by kLeastSkewDegrees to kMostSkewDegrees (the corners
// brought in white, the size and resolution kept); null when it is left as it is. `degrees`, when
// given, receives the turn (0 when none).
PixPtr straighten(PIX* page, double* degrees = nullptr);

}  // namespace norvane::server
