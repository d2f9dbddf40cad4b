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
}

// qpdf gathers the pages into one document and writes it with a clean cross-reference table
// (Leptonica's own joining leaves out an `endobj`, which checkers warn about). The page data is
// read straight from Leptonica's buffers while the file is written.
void PdfWriter::write(const std::filesystem::path& path) const {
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
            source->processMemoryFile(path.c_str(), reinterpret_cast<const char*>(page.data.get()),
                                      page.size);
            for (QPDFPageObjectHelper& sourcePage : QPDFPageDocumentHelper(*source).getAllPages()) {
                pages.addPage(sourcePage, false);
            }
            sources.push_back(std::move(source));
        }
        UniqueFile file = createPrivateFile(path);
        QPDFWriter writer(document);
        writer.setOutputFile(path.c_str(), file.get(), false);
        writer.write();
        if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
            throw std::runtime_error("Cannot write " + path.string());
        }
    } catch (const std::system_error&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error("Cannot write the PDF file " + path.string() + ": " +
                                 error.what());
    }
}

}  // namespace norvane::server
