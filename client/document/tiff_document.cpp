/*
 * Counts the pages of a TIFF and rewrites it in a new order without decoding a picture. For each
 * listed page rewriteTiff selects the stored directory, copies its tags, folds the turn into the
 * orientation tag, copies the raw strips or tiles, and writes the directory out. Tags come before
 * data because libtiff needs the layout to place the strips. Error messages from libtiff arrive
 * through a handler in lastMessage, from which the exceptions here take their detail.
 */
#include "client/document/tiff_document.h"

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <memory>
#include <vector>

#include "client/document/replacement_file.h"

namespace norvane::client::document {

namespace {

struct TiffCloser {
    // unique_ptr calls this only for a non-null handle; for a file being written, TIFFClose also
    // flushes what is still pending.
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// libtiff reports on standard error by default; its messages are the failure's text instead.
thread_local std::string lastMessage;

void keepMessage(const char* module, const char* format, va_list arguments) {
    char text[512];
    // A message longer than 511 characters is cut to fit.
    std::vsnprintf(text, sizeof text, format, arguments);
    lastMessage = std::string(module != nullptr ? module : "TIFF") + ": " + text;
}

TiffFile openTiff(const std::filesystem::path& file, const char* mode) {
    // The handlers are set for the whole process, while lastMessage exists once per thread, so a
    // thread reads only the messages of its own calls.
    TIFFSetErrorHandler(keepMessage);
    TIFFSetWarningHandler(nullptr);
    TiffFile tiff(TIFFOpen(file.c_str(), mode));
    if (!tiff) {
        throw DocumentError("Cannot open " + file.string() + ": " + lastMessage);
    }
    return tiff;
}

// libtiff writes the value through an untyped variable argument, so T must be exactly the type it
// uses for the tag: a narrower one would be overrun. A tag the stored page lacks is not set on the
// new one.
template <class T>
void copyField(TIFF* in, TIFF* out, ttag_t tag) {
    T value{};
    if (TIFFGetField(in, tag, &value) == 1) {
        TIFFSetField(out, tag, value);
    }
}

void copyTextField(TIFF* in, TIFF* out, ttag_t tag) {
    char* text = nullptr;
    if (TIFFGetField(in, tag, &text) == 1 && text != nullptr) {
        TIFFSetField(out, tag, text);
    }
}

void copyTags(TIFF* in, TIFF* out) {
    // Setting a tile size makes the new page a tiled one, so it matters that copyField passes over
    // tags that are absent.
    for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
                             TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH}) {
        copyField<std::uint32_t>(in, out, tag);
    }
    // The compression comes before the predictor here, and before the fax options and JPEG tables
    // below, because libtiff knows those tags only once their codec is set.
    for (const ttag_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
          TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PREDICTOR,
          TIFFTAG_SAMPLEFORMAT, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_INKSET}) {
        copyField<std::uint16_t>(in, out, tag);
    }
    for (const ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
        copyField<float>(in, out, tag);
    }
    for (const ttag_t tag : {TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS}) {
        copyField<std::uint32_t>(in, out, tag);
    }
    for (const ttag_t tag : {TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_IMAGEDESCRIPTION,
                             TIFFTAG_ARTIST, TIFFTAG_DOCUMENTNAME}) {
        copyTextField(in, out, tag);
    }
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    // The length of each colour table follows from the bits per sample (8 bits: 256 entries), so
    // that tag has to be set before this one.
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1) {
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    }
    std::uint16_t horizontal = 0;
    std::uint16_t vertical = 0;
    if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical) == 1) {
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, horizontal, vertical);
    }
    float* reference = nullptr;
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &reference) == 1) {
        TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, reference);
    }
    // A JPEG page's tables stand apart from its strips, which cannot be read without them.
    std::uint32_t tablesLength = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesLength, &tables) == 1) {
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tablesLength, tables);
    }
}

void copyData(TIFF* in, TIFF* out) {
    const bool tiled = TIFFIsTiled(in) != 0;
    const tstrile_t count = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    const auto* sizes = static_cast<const std::uint64_t*>(nullptr);
    // The array belongs to libtiff and holds good only while this directory is the current one.
    if (TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) != 1) {
        throw DocumentError("A page without its byte counts: " + lastMessage);
    }
    std::vector<unsigned char> buffer;
    for (tstrile_t piece = 0; piece < count; ++piece) {
        buffer.resize(static_cast<std::size_t>(sizes[piece]));
        // The raw calls move the bytes as they are stored, so they fit the new page only because
        // copyTags gave it the same compression, fill order and layout.
        const tmsize_t read = tiled ? TIFFReadRawTile(in, piece, buffer.data(), buffer.size())
                                    : TIFFReadRawStrip(in, piece, buffer.data(), buffer.size());
        if (read < 0) {
            throw DocumentError("Cannot read a page: " + lastMessage);
        }
        const tmsize_t written = tiled ? TIFFWriteRawTile(out, piece, buffer.data(), read)
                                       : TIFFWriteRawStrip(out, piece, buffer.data(), read);
        if (written != read) {
            throw DocumentError("Cannot write a page: " + lastMessage);
        }
    }
}

}  // namespace

int turnedOrientation(int orientation, int quarterTurns) {
    // Each value by how far it turns the stored rows clockwise, unmirrored and mirrored.
    static constexpr std::array<int, 4> kPlain{ORIENTATION_TOPLEFT, ORIENTATION_RIGHTTOP,
                                               ORIENTATION_BOTRIGHT, ORIENTATION_LEFTBOT};
    static constexpr std::array<int, 4> kMirrored{ORIENTATION_TOPRIGHT, ORIENTATION_RIGHTBOT,
                                                  ORIENTATION_BOTLEFT, ORIENTATION_LEFTTOP};
    // A right-top page turned 3 times is found at index 1 and goes to (1 + 3 + 4) % 4 = 0,
    // top-left. Looking in two separate sets keeps a mirrored page mirrored.
    for (const auto* set : {&kPlain, &kMirrored}) {
        for (int turns = 0; turns < 4; ++turns) {
            if ((*set)[static_cast<std::size_t>(turns)] == orientation) {
                return (*set)[static_cast<std::size_t>((turns + quarterTurns % 4 + 4) % 4)];
            }
        }
    }
    // An orientation outside the eight listed values is treated as top-left.
    return kPlain[static_cast<std::size_t>((quarterTurns % 4 + 4) % 4)];
}

int tiffPageCount(const std::filesystem::path& file) {
    const TiffFile tiff = openTiff(file, "r");
    return TIFFNumberOfDirectories(tiff.get());
}

void rewriteTiff(const std::filesystem::path& file, const PageOrder& order) {
    const TiffFile in = openTiff(file, "r");
    const int pages = TIFFNumberOfDirectories(in.get());
    ReplacementFile replacement(file);
    {
        // The stored file's byte order, and BigTIFF only when it is one.
        std::string mode = TIFFIsBigEndian(in.get()) ? "wb" : "wl";
        if (TIFFIsBigTIFF(in.get())) {
            mode += "8";
        }
        // copyData does not swap bytes, so samples wider than 8 bits stay right only when both
        // files have the same byte order.
        const TiffFile out = openTiff(replacement.path(), mode.c_str());
        const auto total = static_cast<std::uint16_t>(order.size());
        std::uint16_t number = 0;
        for (const EditedPage& page : order) {
            // TIFFSetDirectory makes the page the current one, which the calls on the stored file
            // below then read.
            if (page.source < 0 || page.source >= pages ||
                TIFFSetDirectory(in.get(), static_cast<tdir_t>(page.source)) != 1) {
                throw DocumentError("No page " + std::to_string(page.source + 1) + " in " +
                                    file.string());
            }
            copyTags(in.get(), out.get());
            std::uint16_t orientation = ORIENTATION_TOPLEFT;
            // When the tag is absent the call leaves the variable alone, and the top-left set
            // above stands.
            TIFFGetField(in.get(), TIFFTAG_ORIENTATION, &orientation);
            TIFFSetField(out.get(), TIFFTAG_ORIENTATION,
                         turnedOrientation(orientation, page.quarterTurns));
            if (total > 1) {
                // These follow from the new order and not from the stored page, so copyTags does
                // not carry them: the second of three pages gets number 1 and total 3.
                TIFFSetField(out.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(out.get(), TIFFTAG_PAGENUMBER, number, total);
            }
            copyData(in.get(), out.get());
            // Writes the tags with the positions of the strips just copied, and starts a fresh
            // directory for the next page.
            if (TIFFWriteDirectory(out.get()) != 1) {
                throw DocumentError("Cannot write " + replacement.path().string() + ": " +
                                    lastMessage);
            }
            ++number;
        }
    }
    // The block above has closed the new TIFF, which writes out its last bytes; commit() must come
    // after that, as it flushes the file by its path and renames it.
    replacement.commit();
}

}  // namespace norvane::client::document
