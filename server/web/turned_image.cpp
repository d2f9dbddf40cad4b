/*
 * Writes a copy of a page's image with its quarter turns applied to the picture itself. A JPEG
 * goes first through TurboJPEG's transform, which rearranges the compressed data without decoding
 * it to pixels; when that declines, and for other types, the page is decoded, rotated with
 * Leptonica and encoded again. Both ways throw on failure, and writeTurnedImage clears up the
 * target before passing the exception on.
 */
#include "server/web/turned_image.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "server/imaging/pix_ptr.h"
#include "server/web/stored_page_image.h"

namespace norvane::server::web {

namespace {

// A JPEG whose blocks cannot be turned where they stand is encoded anew at this quality, so a
// turn loses as little as it can.
constexpr int kJpegQuality = 95;

std::vector<unsigned char> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("the page cannot be read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when the JPEG was turned as it is stored.
bool turnJpegLosslessly(const WebPage& page, const std::filesystem::path& target) {
    const std::vector<unsigned char> source = readAll(page.file);
    const std::unique_ptr<void, int (*)(tjhandle)> transformer(tjInitTransform(), tjDestroy);
    if (!transformer) {
        return false;
    }
    // Indexed by the page's quarter turns, clockwise, so these must be 0 to 3.
    static constexpr int kOperations[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    tjtransform transform{};
    transform.op = kOperations[page.quarterTurns];
    // Blocks cut by the picture's edge cannot be turned in place: such a JPEG is encoded anew.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* turned = nullptr;
    unsigned long turnedSize = 0;
    const bool done = tjTransform(transformer.get(), source.data(), source.size(), 1, &turned,
                                  &turnedSize, &transform, 0) == 0;
    // TurboJPEG allocates the output, so it is owned before the result is looked at and is freed
    // on each way out.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(turned, tjFree);
    // The target has not been opened yet, so the caller can still encode the page anew.
    if (!done) {
        return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(turned), static_cast<std::streamsize>(turnedSize));
    // Flushed here because a write error such as a full disk would go unnoticed in the destructor.
    if (!out.flush()) {
        throw std::runtime_error("the turned page cannot be written");
    }
    return true;
}

void turnDecoded(const WebPage& page, const std::filesystem::path& target) {
    PixPtr picture = readStoredPageImage(page.file);
    if (!picture) {
        throw std::runtime_error("the page cannot be read");
    }
    PixPtr turned(pixRotateOrth(picture.get(), page.quarterTurns));
    if (!turned) {
        throw std::runtime_error("the page cannot be turned");
    }
    // One value serves both axes, so a quarter turn has no resolutions to swap.
    pixSetResolution(turned.get(), page.dpi, page.dpi);
    const bool jpeg = page.contentType == "image/jpeg";
    if ((jpeg ? pixWriteJpeg(target.c_str(), turned.get(), kJpegQuality, 0)
              : pixWrite(target.c_str(), turned.get(), IFF_PNG)) != 0) {
        throw std::runtime_error("the turned page cannot be written");
    }
}

}  // namespace

void writeTurnedImage(const WebPage& page, const std::filesystem::path& target) {
    try {
        if (page.contentType != "image/jpeg" || !turnJpegLosslessly(page, target)) {
            turnDecoded(page, target);
        }
    } catch (...) {
        // With an error code the removal does not throw, so the first exception is the one that
        // goes on.
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        throw;
    }
}

}  // namespace norvane::server::web
