/*
 * Turns a picture file by quarter turns, writing to a ReplacementFile that takes the stored file's
 * place only when complete. A JPEG is first tried as a lossless transform of its stored blocks;
 * when that is refused, and for other formats, the picture is decoded, turned and encoded again.
 * Both ways get a turn count already reduced to 1 to 3 and write to the same replacement path.
 */
#include "client/document/image_file.h"

#include <leptonica/allheaders.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "client/document/page_order.h"
#include "client/document/replacement_file.h"

namespace norvane::client::document {

namespace {

// The quality of a JPEG written anew: high, so that a turn loses as little as it can.
constexpr int kJpegQuality = 95;

std::vector<unsigned char> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw DocumentError("Cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& file, const unsigned char* bytes, unsigned long size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // catches those too.
    if (!out.flush()) {
        throw DocumentError("Cannot write " + file.string());
    }
}

// True when the JPEG was turned as it is stored.
bool turnJpegLosslessly(const std::filesystem::path& file, const std::filesystem::path& target,
                        int quarterTurns) {
    const std::vector<unsigned char> source = readAll(file);
    const std::unique_ptr<void, int (*)(tjhandle)> transformer(tjInitTransform(), tjDestroy);
    if (!transformer) {
        return false;
    }
    static constexpr int kOperations[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    tjtransform transform{};
    // The count is used as the index, so it must be 0 to 3; rotateImageFile sees to that.
    transform.op = kOperations[quarterTurns];
    // Blocks cut by the picture's edge cannot be turned in place: such a JPEG is encoded anew.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    // libjpeg-turbo allocates the result for a null pointer, so each way out from here must
    // release it with tjFree.
    unsigned char* turned = nullptr;
    unsigned long turnedSize = 0;
    // With 16-pixel blocks, 1600 by 1200 is 100 by 75 whole blocks and passes; a width of 1700 is
    // 106.25 blocks, and a half turn is refused. Nothing is written by then, so the caller can go
    // on to turnAnew.
    if (tjTransform(transformer.get(), source.data(), source.size(), 1, &turned, &turnedSize,
                    &transform, 0) != 0) {
        tjFree(turned);
        return false;
    }
    try {
        writeAll(target, turned, turnedSize);
    } catch (...) {
        tjFree(turned);
        throw;
    }
    tjFree(turned);
    return true;
}

void turnAnew(const std::filesystem::path& file, const std::filesystem::path& target,
              int quarterTurns) {
    PIX* picture = pixRead(file.c_str());
    if (picture == nullptr) {
        throw DocumentError("Cannot read the picture of " + file.string());
    }
    const l_int32 format = pixGetInputFormat(picture);
    PIX* turned = pixRotateOrth(picture, quarterTurns);
    pixDestroy(&picture);
    if (turned == nullptr) {
        throw DocumentError("Cannot turn the picture of " + file.string());
    }
    // pixWrite takes no quality, so a JPEG goes through pixWriteJpeg; both return 0 on success.
    const l_int32 failed = format == IFF_JFIF_JPEG
                               ? pixWriteJpeg(target.c_str(), turned, kJpegQuality, 0)
                               : pixWrite(target.c_str(), turned, format);
    pixDestroy(&turned);
    if (failed != 0) {
        throw DocumentError("Cannot write " + target.string());
    }
}

}  // namespace

void rotateImageFile(const std::filesystem::path& file, int quarterTurns) {
    // -1 becomes 3 and 5 becomes 1; the added 4 is needed because % keeps the minus sign.
    quarterTurns = (quarterTurns % 4 + 4) % 4;
    if (quarterTurns == 0) {
        return;
    }
    ReplacementFile replacement(file);
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormat(file.c_str(), &format) != 0) {
        throw DocumentError("Not a picture: " + file.string());
    }
    if (format != IFF_JFIF_JPEG || !turnJpegLosslessly(file, replacement.path(), quarterTurns)) {
        turnAnew(file, replacement.path(), quarterTurns);
    }
    replacement.commit();
}

}  // namespace norvane::client::document
