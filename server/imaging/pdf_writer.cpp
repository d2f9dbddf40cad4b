#include "server/imaging/pdf_writer.h"

// qpdf's own pointer type is used in its newest form only.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "common/private_file.h"

namespace norvane::server {

struct PdfWriter::Pages {
    L_PTRA* encoded = ptraCreate(0);  // L_BYTEA per page

    ~Pages() {
        l_int32 count = 0;
        ptraGetActualCount(encoded, &count);
        for (l_int32 i = 0; i < count; ++i) {
            auto* page = static_cast<L_BYTEA*>(ptraRemove(encoded, i, L_NO_COMPACTION));
            l_byteaDestroy(&page);
        }
        ptraDestroy(&encoded, FALSE, FALSE);
    }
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
    ptraAdd(pages_->encoded, l_byteaInitFromMem(data, size));
    lept_free(data);
}

int PdfWriter::pageCount() const {
    l_int32 count = 0;
    ptraGetActualCount(pages_->encoded, &count);
    return count;
}

void PdfWriter::write(const std::filesystem::path& path) const {
    if (pageCount() == 0) {
        throw std::runtime_error("A PDF document needs at least one page");
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    if (ptraConcatenatePdfToData(pages_->encoded, nullptr, &data, &size) != 0) {
        throw std::runtime_error("Cannot join the PDF pages");
    }
    struct Freer {
        void operator()(l_uint8* bytes) const { lept_free(bytes); }
    };
    std::unique_ptr<l_uint8, Freer> joined(data);
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile(path.c_str(), reinterpret_cast<const char*>(joined.get()), size);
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
