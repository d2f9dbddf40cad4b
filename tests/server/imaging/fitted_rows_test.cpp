/*
 * Checks how rows of one page size are fitted to another before they reach a sink. The fit helper
 * pushes source rows through FittedRows into CollectedRows, ends the page and returns what
 * arrived. The cases cover padding, cutting and rows whose pixels are single bits.
 */
#include "server/imaging/fitted_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::server {
namespace {

class CollectedRows : public RowSink {
  public:
    explicit CollectedRows(std::size_t rowBytes) : rowBytes_(rowBytes) {}
    // Copies the row, because the pointer is only lent for the call.
    void writeRow(const std::uint8_t* row) override { rows.emplace_back(row, row + rowBytes_); }
    std::vector<std::vector<std::uint8_t>> rows;

  private:
    std::size_t rowBytes_;
};

std::vector<std::vector<std::uint8_t>> fit(RowKind kind, std::int32_t fromWidth,
                                           std::int32_t toWidth, std::int32_t toHeight,
                                           const std::vector<std::vector<std::uint8_t>>& rows) {
    const PageLayout from{fromWidth, static_cast<std::int32_t>(rows.size()), kind, 300};
    const PageLayout to{toWidth, toHeight, kind, 300};
    // The sink is sized by the target layout, since it receives rows already fitted.
    CollectedRows sink(to.rowBytes());
    FittedRows fitted(from, to, sink);
    for (const auto& row : rows) {
        fitted.writeRow(row.data());
    }
    // Must come before the rows are read: the target may be taller than the source, and only here
    // is it known that no more rows follow.
    fitted.finish();
    return sink.rows;
}

TEST(FittedRowsTest, WiderAndTallerRepeatTheLastPixelAndRow) {
    const auto rows = fit(RowKind::Gray8, 3, 5, 3, {{1, 2, 3}, {4, 5, 6}});
    const std::vector<std::vector<std::uint8_t>> expected{
        {1, 2, 3, 3, 3}, {4, 5, 6, 6, 6}, {4, 5, 6, 6, 6}};
    EXPECT_EQ(rows, expected);
}

TEST(FittedRowsTest, NarrowerAndShorterAreCut) {
    const auto rows = fit(RowKind::Rgb24, 2, 1, 1, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    EXPECT_EQ(rows, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
}

TEST(FittedRowsTest, OneBitRowsKeepTheirBits) {
    // 10 pixels: 1011 0000 01, widened to 12 (the last pixel, black, twice more), and cut to 3.
    const auto wide = fit(RowKind::Bit1, 10, 12, 1, {{0xB0, 0x40}});
    // Twelve pixels are 1011 0000 0111, and the four bits left over in the second byte are zero.
    EXPECT_EQ(wide, (std::vector<std::vector<std::uint8_t>>{{0xB0, 0x70}}));
    const auto narrow = fit(RowKind::Bit1, 10, 3, 1, {{0xB0, 0x40}});
    // Three pixels are 101; the rest of the byte is cleared, giving 0xA0.
    EXPECT_EQ(narrow, (std::vector<std::vector<std::uint8_t>>{{0xA0}}));
}

}  // namespace
}  // namespace norvane::server
