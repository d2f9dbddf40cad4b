/*
 * Produces a small picture of one page of a stored document. pageThumbnail picks a reader by the
 * kind of document: Poppler renders a PDF page, libtiff decodes a TIFF directory and Qt reads a
 * single image file. Whatever comes back is then fitted into the requested box. Failures travel as
 * a null image, without a reason. Each call opens the file anew.
 */
#include "client/app/page_thumbnails.h"

#include <poppler-qt6.h>
#include <tiffio.h>

#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <memory>

namespace norvane::client {

namespace {

// The index counts from 0. A file that does not load, needs a password or lacks the page gives a
// null image.
QImage pdfPage(const QString& file, int index, const QSize& box) {
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(file);
    if (!pdf || pdf->isLocked()) {
        return {};
    }
    const std::unique_ptr<Poppler::Page> page = pdf->page(index);
    if (!page) {
        return {};
    }
    // A resolution at which the page's longer side fills the box.
    const QSizeF points = page->pageSizeF();
    const double longest = std::max(points.width(), points.height());
    // A point is 1/72 inch: an A4 page 842 points high in a 200 x 200 box gets about 17 dpi, so
    // its height renders to about 200 pixels. A page without a size falls back to 72 and avoids
    // dividing by zero.
    const double dpi = longest > 0 ? 72.0 * std::max(box.width(), box.height()) / longest : 72.0;
    return page->renderToImage(dpi, dpi);
}

QImage tiffPage(const QString& file, int index) {
    // These handlers are global to libtiff, so its messages are silenced for the whole process.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(QFile::encodeName(file), "r"),
                                                      TIFFClose);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)) != 1) {
        return {};
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    // Four bytes per pixel leave no padding between rows, as libtiff's raster requires. Missing
    // size tags leave 0 and hence a null image, rejected below.
    QImage pixels(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    char message[1024];
    TIFFRGBAImage reader{};
    if (pixels.isNull() || TIFFRGBAImageOK(tiff.get(), message) != 1 ||
        TIFFRGBAImageBegin(&reader, tiff.get(), 0, message) != 1) {
        return {};
    }
    // The raster as stored, row by row from the first: the turn is applied below, since
    // libtiff's own reading flips the rows of a turned page but does not turn them.
    reader.req_orientation = reader.orientation;
    const int read =
        TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(pixels.bits()), width, height);
    // Releases the reader before the result is checked, so a failed read frees it too.
    TIFFRGBAImageEnd(&reader);
    if (read != 1) {
        return {};
    }
    // The raster is as stored; the Orientation tag says how a viewer turns it.
    QTransform turn;
    switch (orientation) {
        case ORIENTATION_RIGHTTOP:
            turn.rotate(90);
            break;
        case ORIENTATION_BOTRIGHT:
            turn.rotate(180);
            break;
        case ORIENTATION_LEFTBOT:
            turn.rotate(270);
            break;
        default:
            break;
    }
    return turn.isIdentity() ? pixels : pixels.transformed(turn);
}

}  // namespace

QImage pageThumbnail(const document::StoredDocument::Page& page, const QSize& box) {
    const QString file = QFile::decodeName(page.file.c_str());
    QImage image;
    switch (page.kind) {
        case document::StoredDocument::Kind::kPdf:
            image = pdfPage(file, page.index, box);
            break;
        case document::StoredDocument::Kind::kTiff:
            image = tiffPage(file, page.index);
            break;
        case document::StoredDocument::Kind::kPageFiles: {
            QImageReader reader(file);
            // Applies the orientation stored in the image's metadata, as tiffPage does for its
            // tag.
            reader.setAutoTransform(true);
            image = reader.read();
            break;
        }
    }
    // Keeps the proportions, so one side may be shorter than the box; a smaller picture is
    // enlarged.
    return image.isNull() ? image
                          : image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace norvane::client
