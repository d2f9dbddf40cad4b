#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "server/imaging/page_rows.h"
#include "server/imaging/pixel_type.h"

namespace norvane::server {

class PageStage;

// TIFF Compression tag values (tag 259) that image files offer.
enum TiffCompression : std::int32_t {
    kTiffNone = 1,
    kTiffCcittRle = 2,
    kTiffCcittGroup3 = 3,
    kTiffCcittGroup4 = 4,
    kTiffLzw = 5,
    kTiffJpeg = 7,
    kTiffPackBits = 32773,
};

// How images are written: JPEG quality (JPEG files, JPEG inside TIFF and PDF), the TIFF
// compression chosen per pixel type (0 black and white, 1 gray, 2 colour), and the stage the pages
// pass through on their way in (page_stage.h; none by default).
struct ImageFileSettings {
    std::int32_t jpegQuality = 75;
    std::map<std::int32_t, std::int32_t> tiffCompressionByPixelType;
    std::shared_ptr<const PageStage> pageStage;

    // Sets the compression of one pixel type. Other values (they come from the network) are
    // ignored, so the settings never grow beyond the three types.
    void setTiffCompression(std::int32_t pixelType, std::int32_t compression);
    // The quality libjpeg takes, 1 to 100; the client's scale starts at 0.
    std::int32_t effectiveJpegQuality() const;
    // The compression set for the pixel type of a page's rows; uncompressed when none was set,
    // or when the code set is not one of TiffCompression.
    std::int32_t tiffCompressionFor(RowKind kind) const;

  private:
    std::int32_t tiffCompressionForPixelType(std::int32_t pixelType) const;
};

// The pixel type of a page's rows.
std::int32_t pixelTypeOf(RowKind kind);

}  // namespace norvane::server
