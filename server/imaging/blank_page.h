#pragma once

#include <cstdint>
#include <vector>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A page counts as blank when the share of dark pixels (luminance below the middle of the
// scale) inside the page, less a margin of 5% on every side where scanner edges and shadows
// fall, is below `threshold` (the scan job uses 0.02). A page of only white is blank; a page of
// text or pictures is not.
bool isBlankPage(PIX* pix, double threshold);

// The same test on a page's rows as they pass, for pages that are never held whole: each row's
// dark pixels inside the side margins are counted, and the top and bottom margins are known once
// the last row has come.
class BlankRowCounter : public RowSink {
  public:
    BlankRowCounter(RowKind kind, std::int32_t width);
    void writeRow(const std::uint8_t* row) override;
    // isBlankPage's answer for the rows counted so far.
    bool blank(double threshold) const;

  private:
    RowConverter toGray_;
    bool bits_;
    std::int32_t marginX_;
    std::int32_t innerWidth_;
    std::vector<std::uint32_t> darkPerRow_;
};

}  // namespace norvane::server
