/*
 * Writes small grey PDF and TIFF documents and reads such documents back as per-page pixels,
 * orientations or rotations, so that a test can tell which page ended up where and how it was
 * turned. Both writers draw their pages from one pattern that depends on the page number. PDF
 * pages are read by rendering them with an external program through the shell, TIFF pages by
 * decoding their strips in process. Results are in document order, one entry per page read.
 */
#include "tests/client/document/document_files.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>

namespace norvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 56;

// Numbers start at 1. Page 1 is 40 on the left and 215 on the right, page 2 is 80 and 175, so
// pages differ from each other and a half turn swaps the two halves. Up to page 6 (240 and 15) the
// greys fit a byte without wrapping.
std::string pagePixels(int page) {
    std::string pixels;
    const auto left = static_cast<char>(40 * page);
    const auto right = static_cast<char>(255 - 40 * page);
    for (int y = 0; y < kHeight; ++y) {
        pixels += std::string(kWidth / 2, left) + std::string(kWidth / 2, right);
    }
    return pixels;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

void writePdfPages(const fs::path& file, int pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper document(pdf);
    for (int page = 1; page <= pages; ++page) {
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pagePixels(page));
        // The handle shares the stream's own dictionary, so the keys set below land in the image
        // itself.
        QPDFObjectHandle dictionary = image.getDict();
        dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(kWidth));
        dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(kHeight));
        dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im1", image);
        // An image is drawn into a unit square, so the matrix scales it to 40 by 56 points,
        // exactly the MediaBox.
        const std::string content = "q " + std::to_string(kWidth) + " 0 0 " +
                                    std::to_string(kHeight) + " 0 0 cm /Im1 Do Q\n";
        QPDFObjectHandle pageObject = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(kWidth) +
                                    " " + std::to_string(kHeight) + "] >>"));
        pageObject.replaceKey("/Resources", resources);
        pageObject.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // False appends the page after those already there, which keeps the page order.
        document.addPage(QPDFPageObjectHelper(pageObject), false);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.setCompressStreams(true);
    writer.write();
}

void writeTiffPages(const fs::path& file, int pages, int compression) {
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    for (int page = 1; page <= pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        // 56 rows make three strips of 16 rows and a last one of 8, so readers meet a short strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 100.0F);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 100.0F);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page - 1, pages);
        std::string pixels = pagePixels(page);
        for (int row = 0; row < kHeight; ++row) {
            TIFFWriteScanline(tiff, pixels.data() + row * kWidth, row, 0);
        }
        // Ends this page's directory and starts an empty one, which is why every tag is set again
        // for each page.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// Each entry is a whole PGM file, header included, so compare it with other results of this
// function, not with tiffPagePixels. A failed rendering gives an empty list.
std::vector<std::string> pdfPagePixels(const fs::path& file) {
    const fs::path prefix =
        fs::temp_directory_path() / ("norvane-pdf-pixels-" + std::to_string(::getpid()));
    std::vector<std::string> pages;
    // At 72 dpi a point becomes one pixel, so a page from writePdfPages comes out at 40 by 56.
    if (run("pdftoppm -gray -r 72 '" + file.string() + "' '" + prefix.string() + "'") != 0) {
        return pages;
    }
    for (int page = 1;; ++page) {
        const fs::path drawn = prefix.string() + "-" + std::to_string(page) + ".pgm";
        if (!fs::exists(drawn)) {
            break;
        }
        pages.push_back(readFile(drawn));
        fs::remove(drawn);
    }
    return pages;
}

std::vector<std::string> tiffPagePixels(const fs::path& file) {
    std::vector<std::string> pages;
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr) {
        return pages;
    }
    do {
        std::string pixels;
        std::string strip(static_cast<std::size_t>(TIFFStripSize(tiff)), '\0');
        for (tstrip_t piece = 0; piece < TIFFNumberOfStrips(tiff); ++piece) {
            const tmsize_t read = TIFFReadEncodedStrip(tiff, piece, strip.data(),
                                                       static_cast<tmsize_t>(strip.size()));
            // Only the decoded bytes count: the last strip of a written page adds 320 of the
            // buffer's 640. A strip that fails to decode adds nothing, leaving the page's string
            // short.
            pixels.append(strip.data(), read > 0 ? static_cast<std::size_t>(read) : 0);
        }
        pages.push_back(pixels);
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return pages;
}

std::vector<int> tiffOrientations(const fs::path& file) {
    std::vector<int> orientations;
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr) {
        return orientations;
    }
    do {
        // TIFFGetField leaves the variable alone when the tag is absent, so such a page counts as
        // top-left.
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation);
        orientations.push_back(orientation);
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return orientations;
}

// Unlike the TIFF readers, which return an empty list, this throws when the file cannot be opened
// or parsed.
std::vector<int> pdfRotations(const fs::path& file) {
    QPDF pdf;
    pdf.processFile(file.c_str());
    std::vector<int> rotations;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // The lookup includes a value inherited from the page tree, not just the page's own key.
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
    }
    return rotations;
}

int run(const std::string& command) {
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    // The status from system() is encoded, so the exit code has to be extracted; a command ended
    // by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace norvane::testing
