/*
 * Checks the status page's HTML and the scanner icon's PNG. Names, links and ids with markup in
 * them go into statusPage() and have to come out escaped, while the icon's size and pixel format
 * are read from the bytes of its header.
 */
#include "server/escl/status_page.h"

#include <gtest/gtest.h>

#include "server/escl/scanner_icon.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server::escl {
namespace {

TEST(StatusPageTest, NamesFromTheDriverAreShownAsText) {
    EXPECT_EQ(htmlEscaped("<b a=\"1\">Tom's & Co</b>"),
              "&lt;b a=&quot;1&quot;&gt;Tom&#39;s &amp; Co&lt;/b&gt;");
    scanning::ServedDevice device;
    device.name = "hostile:<script>alert(1)</script>";
    device.title = "Evil <img src=x onerror=alert(1)>";
    device.uuid = "u\"u";
    device.description.flatbed = true;
    device.description.feeder = true;
    device.description.duplex = true;
    device.description.pixelTypes = {kPixelRgb, kPixelBlackWhite};
    device.description.resolutions = {75, 600};
    const std::string page =
        statusPage(device, true, "http://h:8911/eSCL\"><x", "http://h:8911/eSCL/ScannerIcon",
                   "http://h:8910/?scanner=u\"u");
    // The true passed above shows as "In use", and the resolutions 75 and 600 as a span from
    // lowest to highest.
    for (const char* shown :
         {"<title>Norvane Evil &lt;img src=x onerror=alert(1)&gt;</title>",
          "hostile:&lt;script&gt;alert(1)&lt;/script&gt;", "http://h:8911/eSCL&quot;&gt;&lt;x",
          "<p>In use</p>", "flatbed, feeder (both sides)", "colour, black and white",
          "75 to 600 dpi", "<img src=\"http://h:8911/eSCL/ScannerIcon\"",
          "<a href=\"http://h:8910/?scanner=u&quot;u\">Scan from this browser</a>"}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    }
    // The page has an img element of its own for the icon, so the search is for the one with src=x
    // that came in with the title.
    for (const char* markup : {"<script", "<img src=x", "<x"}) {
        EXPECT_EQ(page.find(markup), std::string::npos) << markup;
    }
}

// The PNG header: the size, 8 bits, and colour type 6 (RGB with alpha), which macOS insists on.
TEST(ScannerIconTest, SquarePngWithAlphaInTheOfferedSizes) {
    for (const int side : kIconSides) {
        const auto png = scannerIconPng(side);
        ASSERT_TRUE(png) << side;
        // The signature takes 8 bytes and the IHDR chunk 25 (4 length, 4 type, 13 data, 4
        // checksum), 33 in all, so the indexes used below, up to 25, exist.
        ASSERT_GT(png->size(), 33U);
        EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(png->substr(12, 4), "IHDR");
        // char may be signed; without the cast a byte above 127 would turn negative and spoil the
        // numbers put together below.
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>((*png)[at]); };
        // PNG stores the highest byte first: 0, 0, 1, 0 reads as 1 << 8 = 256.
        const int width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
        const int height = byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23);
        EXPECT_EQ(width, side);
        EXPECT_EQ(height, side);
        EXPECT_EQ(byte(24), 8);
        EXPECT_EQ(byte(25), 6);
        EXPECT_EQ(scannerIconPng(side), png) << "the same image each time";
    }
    // A size that is not offered gets no image, rather than the nearest one.
    for (const int side : {0, 64, 300, 1024, -1}) {
        EXPECT_FALSE(scannerIconPng(side)) << side;
    }
}

}  // namespace
}  // namespace norvane::server::escl
