#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// Whether a page is blank, told by what is on it rather than by how dark it is: no share of dark
// pixels can separate a blank page with punch holes (darker than two lines of text) from a page
// of one line or only "Appendix B, Page 7 of 9". The page's dark marks are found as connected
// regions; a mark of the size of a letter, anywhere on the page, makes it a page with text.
// Specks of dust and noise (smaller than letters), punch holes (round, solid and near an edge),
// streaks along the feed drawn by dirt on the glass, shadows at the page's edges and faint
// show-through of the back (lighter than ink) are left aside; any larger mark (a picture, a
// drawing, a signature) makes the page not blank either.
struct BlankVerdict {
    bool blank = false;
    // For the job's report: what was found, such as "no marks of text size (40 specks, 2 punch
    // holes left aside)" or "120 marks of text size".
    std::string reason;
    int textMarks = 0;
    int largeMarks = 0;
    int specks = 0;
    int punchHoles = 0;
    int streaksAndEdges = 0;
};

// The verdict on a whole page of any depth, at its resolution (300 dpi when it has none).
BlankVerdict judgeBlank(PIX* page);

// The same for a page whose rows pass by and are never held whole: each row is kept as one bit
// a pixel (an A4 page at 300 dpi takes 1 MB), and the page is judged once the rows have come.
class BlankMarkRows : public RowSink {
  public:
    BlankMarkRows(RowKind kind, std::int32_t width, std::int32_t dpi);
    void writeRow(const std::uint8_t* row) override;
    BlankVerdict verdict() const;

  private:
    RowKind kind_;
    std::int32_t width_;
    std::int32_t dpi_;
    std::size_t wordsPerRow_;
    std::vector<l_uint32> ink_;
};

}  // namespace norvane::server
