#include "server/imaging/pdf_writer.h"

// qpdf's own pointer type is used in its newest form only.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <vector>

#include "common/private_file.h"

namespace norvane::server {

namespace {

struct LeptonicaFree {
    void operator()(l_uint8* bytes) const { lept_free(bytes); }
};

}  // namespace

// Each page as the single-page PDF Leptonica made of it, kept as it came (no copy).
struct PdfWriter::Pages {
    struct Page {
        std::unique_ptr<l_uint8, LeptonicaFree> data;
        size_t size = 0;
    };
    std::vector<Page> pages;
    std::size_t bytes = 0;
};

PdfWriter::PdfWriter() : pages_(std::make_unique<Pages>()) {}

PdfWriter::~PdfWriter() = default;

void PdfWriter::addPage(PIX* pix, std::int32_t jpegQuality) {
    l_uint8* data = nullptr;
    size_t size = 0;
    // Resolution 0 places the page at the image's own resolution.
    if (pixConvertToPdfData(pix, L_DEFAULT_ENCODE, jpegQuality, &data, &size, 0, 0, 0, nullptr,
                            nullptr, 0) != 0) {
        throw std::runtime_error("Cannot encode a PDF page");
    }
    pages_->pages.push_back({std::unique_ptr<l_uint8, LeptonicaFree>(data), size});
    pages_->bytes += size;
}

std::size_t PdfWriter::bytes() const {
    return pages_->bytes;
}

// qpdf gathers the pages into one document and writes it with a clean cross-reference table
// (Leptonica's own joining leaves out an `endobj`, which checkers warn about). The page data is
// read straight from Leptonica's buffers while the file is written.
void PdfWriter::write(const std::filesystem::path& path) const {
    if (pages_->pages.empty()) {
        throw std::runtime_error("A PDF document needs at least one page");
    }
    UniqueFile file = createPrivateFile(path);
    write(file.get(), path.string());
}

void PdfWriter::write(std::FILE* file, const std::string& name) const {
    if (pages_->pages.empty()) {
        throw std::runtime_error("A PDF document needs at least one page");
    }
    try {
        std::vector<std::unique_ptr<QPDF>> sources;
        QPDF document;
        document.emptyPDF();
        QPDFPageDocumentHelper pages(document);
        for (const Pages::Page& page : pages_->pages) {
            auto source = std::make_unique<QPDF>();
            source->setSuppressWarnings(true);
            source->processMemoryFile(name.c_str(), reinterpret_cast<const char*>(page.data.get()),
                                      page.size);
            for (QPDFPageObjectHelper& sourcePage : QPDFPageDocumentHelper(*source).getAllPages()) {
                pages.addPage(sourcePage, false);
            }
            sources.push_back(std::move(source));
        }
        QPDFWriter writer(document);
        writer.setOutputFile(name.c_str(), file, false);
        writer.write();
        if (std::fflush(file) != 0 || std::ferror(file) != 0) {
            throw std::runtime_error("Cannot write " + name);
        }
    } catch (const std::exception& error) {
        throw std::runtime_error("Cannot write the PDF file " + name + ": " + error.what());
    }
}

}  // namespace norvane::server
