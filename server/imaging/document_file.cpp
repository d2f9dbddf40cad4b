/*
 * Picks the writer for a document of several pages by its format; the caller owns the result and
 * sees only the DocumentFile interface.
 */
#include "server/imaging/document_file.h"

#include <stdexcept>

#include "server/imaging/pdf_document_file.h"
#include "server/imaging/tiff_document_file.h"

namespace norvane::server {

std::unique_ptr<DocumentFile> createDocumentFile(const std::filesystem::path& path,
                                                 ImageFormat format,
                                                 const ImageFileSettings& settings) {
    switch (format) {
        case ImageFormat::Pdf:
            return std::make_unique<PdfDocumentFile>(path, settings);
        case ImageFormat::Tiff:
            return std::make_unique<TiffDocumentFile>(path, settings);
        // These formats leave the switch and meet the throw below. Without a default, a compiler
        // that checks enum switches can point out a format added later.
        case ImageFormat::Bmp:
        case ImageFormat::Gif:
        case ImageFormat::Jpeg:
        case ImageFormat::Png:
            break;
    }
    throw std::runtime_error("A document of several pages is PDF or TIFF, not " + path.string());
}

}  // namespace norvane::server
