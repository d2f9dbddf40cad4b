#include "server/imaging/multipage_file.h"

#include <stdexcept>
#include <system_error>

#include "server/imaging/image_format.h"

namespace norvane::server {

namespace {

void removeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

MultipageFile::MultipageFile(const std::filesystem::path& path, const ImageFileSettings& settings,
                             DocumentLimits limits)
    : path_(path), settings_(settings), limits_(limits) {
    const auto format = imageFormatOf(path);
    if (format == ImageFormat::Tiff) {
        tiff_ = std::make_unique<TiffWriter>(path);
    } else if (format == ImageFormat::Pdf) {
        try {
            pdf_ = std::make_unique<PdfDocumentFile>(path);
        } catch (const std::system_error& error) {
            throw std::runtime_error(error.what());
        }
    } else {
        throw std::runtime_error("A multipage file is PDF or TIFF, not " + path.string());
    }
}

MultipageFile::~MultipageFile() {
    if (pdf_) {
        // A document that never ended leaves no unfinished file.
        pdf_.reset();
        removeFile(path_);
    }
}

bool MultipageFile::full() const {
    return pages_ >= limits_.maxPages;
}

void MultipageFile::beginPage(const PageLayout& layout) {
    if (full()) {
        throw std::runtime_error("The document " + path_.string() + " is full");
    }
    if (tiff_) {
        tiff_->beginPage(layout, settings_.tiffCompressionFor(layout.kind),
                         settings_.effectiveJpegQuality());
    } else if (pdf_) {
        pdf_->beginPage(layout, settings_.effectiveJpegQuality());
    } else {
        throw std::runtime_error("The multipage file " + path_.string() + " has ended");
    }
}

void MultipageFile::writeRow(const std::uint8_t* row) {
    if (tiff_) {
        tiff_->writeRow(row);
    } else if (pdf_) {
        pdf_->writeRow(row);
    } else {
        throw std::runtime_error("The multipage file " + path_.string() + " has ended");
    }
}

void MultipageFile::endPage() {
    if (tiff_) {
        tiff_->endPage();
    } else if (pdf_) {
        pdf_->endPage();
    } else {
        throw std::runtime_error("The multipage file " + path_.string() + " has ended");
    }
    ++pages_;
}

void MultipageFile::abandonPage() {
    try {
        if (tiff_) {
            tiff_->abandonPage();
        } else if (pdf_) {
            pdf_->abandonPage();
        }
    } catch (const std::runtime_error&) {
        // The page could not be taken back out: the document is lost, and no file is left
        // that could pass for it.
        tiff_.reset();
        pdf_.reset();
        removeFile(path_);
    }
}

void MultipageFile::addPage(PIX* pix) {
    if (pix == nullptr) {
        throw std::runtime_error("No image to add to " + path_.string());
    }
    if (full()) {
        throw std::runtime_error("The document " + path_.string() + " is full");
    }
    if (tiff_) {
        tiff_->addPage(pix, settings_.tiffCompressionFor(pix), settings_.effectiveJpegQuality());
    } else if (pdf_) {
        pdf_->addPage(pix, settings_.effectiveJpegQuality());
    } else {
        throw std::runtime_error("The multipage file " + path_.string() + " has ended");
    }
    ++pages_;
}

void MultipageFile::end() {
    try {
        if (tiff_) {
            const int pages = tiff_->pageCount();
            tiff_->close();
            tiff_.reset();
            if (pages == 0) {
                throw std::runtime_error("No pages for " + path_.string());
            }
        } else if (pdf_) {
            std::unique_ptr<PdfDocumentFile> pdf = std::move(pdf_);
            pdf->end();
        }
    } catch (...) {
        pdf_.reset();
        removeFile(path_);
        throw;
    }
}

}  // namespace norvane::server
