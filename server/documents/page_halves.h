#pragma once

#include <cstdint>
#include <optional>

#include "server/documents/ocr_worker.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A page is recognised in two halves by two workers when one of them would otherwise wait: the
// last page of a job then has its text in about half the time. The halves meet at a band of
// paper with no ink across the whole page, near the middle, so that no line of text is cut.

// The row of `page` (8-bit gray) where it can be cut in two; nothing when the page is too small
// to be worth it or has no such band in its middle third (a picture, a table across the middle).
std::optional<std::int32_t> halvingRow(PIX* page);

// The answers for the halves above and below `row` as one for the page: the lower half's words
// moved down by `row`, after the upper half's. A half that was not served leaves the page
// unserved, with that half's reason.
OcrAnswer joinedHalves(OcrAnswer upper, OcrAnswer lower, std::int32_t row);

}  // namespace norvane::server
