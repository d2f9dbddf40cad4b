#pragma once

#include <cstdint>
#include <vector>

#include "server/imaging/page_rows.h"

namespace norvane::server {

// Passes the rows of a page on at another size: each row is cut to the wanted width or extended
// by repeating its last pixel, rows beyond the wanted height are dropped, and finish() repeats the
// last row until the height is reached. For clients that take the page as exactly the area they
// asked for, at exactly their resolution, when the device rounds its area to its own steps.
class FittedRows : public RowSink {
  public:
    // `from` is the page as the device delivers it; `to` the page wanted, of the same kind.
    FittedRows(const PageLayout& from, const PageLayout& to, RowSink& sink);

    void writeRow(const std::uint8_t* row) override;
    // Completes the page to its wanted height.
    void finish();

  private:
    PageLayout from_;
    PageLayout to_;
    RowSink& sink_;
    std::vector<std::uint8_t> row_;
    std::int32_t rows_ = 0;
};

}  // namespace norvane::server
