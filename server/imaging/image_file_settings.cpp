/*
 * Holds the user's choices to values the encoders can use. Pixel types are checked when a
 * compression is stored, but the compression code itself only when it is looked up, so the map may
 * hold codes that no encoder is given.
 */
#include "server/imaging/image_file_settings.h"

#include <algorithm>

namespace norvane::server {

void ImageFileSettings::setTiffCompression(std::int32_t pixelType, std::int32_t compression) {
    if (pixelType == kPixelBlackWhite || pixelType == kPixelGray || pixelType == kPixelRgb) {
        tiffCompressionByPixelType[pixelType] = compression;
    }
}

std::int32_t ImageFileSettings::effectiveJpegQuality() const {
    // 0 becomes 1 and 250 becomes 100; the stored value stays as it was set.
    return std::clamp(jpegQuality, 1, 100);
}

std::int32_t ImageFileSettings::tiffCompressionFor(RowKind kind) const {
    return tiffCompressionForPixelType(pixelTypeOf(kind));
}

std::int32_t ImageFileSettings::tiffCompressionForPixelType(std::int32_t pixelType) const {
    // find adds no entry for a type that was never set, as operator[] would.
    const auto found = tiffCompressionByPixelType.find(pixelType);
    if (found == tiffCompressionByPixelType.end()) {
        return kTiffNone;
    }
    switch (found->second) {
        case kTiffNone:
        case kTiffCcittRle:
        case kTiffCcittGroup3:
        case kTiffCcittGroup4:
        case kTiffLzw:
        case kTiffJpeg:
        case kTiffPackBits:
            return found->second;
        // A stored 6, for example, is not in the list and gives kTiffNone.
        default:
            return kTiffNone;
    }
}

std::int32_t pixelTypeOf(RowKind kind) {
    switch (kind) {
        case RowKind::Bit1:
            return kPixelBlackWhite;
        case RowKind::Gray8:
            return kPixelGray;
        case RowKind::Rgb24:
            return kPixelRgb;
    }
    return kPixelGray;
}

}  // namespace norvane::server
