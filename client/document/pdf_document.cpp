/*
 * Counts the pages of a PDF and rewrites it in a new order through qpdf. The rewrite empties the
 * page list of the document held in memory, appends the wanted pages in turn, and writes the
 * result to a ReplacementFile that is committed last. Exceptions from qpdf leave here as
 * DocumentError.
 */
#include "client/document/pdf_document.h"

#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "client/document/replacement_file.h"

namespace norvane::client::document {

namespace {

constexpr int kQuarterTurn = 90;

void open(QPDF& pdf, const std::filesystem::path& file) {
    try {
        pdf.processFile(file.c_str());
    } catch (const std::exception& error) {
        throw DocumentError(error.what());
    }
}

}  // namespace

int pdfPageCount(const std::filesystem::path& file) {
    QPDF pdf;
    open(pdf, file);
    return static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
}

void rewritePdf(const std::filesystem::path& file, const PageOrder& order) {
    QPDF pdf;
    open(pdf, file);
    ReplacementFile replacement(file);
    try {
        QPDFPageDocumentHelper document(pdf);
        const std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
        // The whole order is checked before the page list is touched; the unchecked index below
        // relies on it.
        for (const EditedPage& page : order) {
            if (page.source < 0 || page.source >= static_cast<int>(pages.size())) {
                throw DocumentError("No page " + std::to_string(page.source + 1) + " in " +
                                    file.string());
            }
        }
        // Removal only takes the pages out of the list: the handles in pages stay usable, and a
        // page that is not added back is thereby deleted.
        for (QPDFPageObjectHelper page : pages) {
            document.removePage(page);
        }
        for (const EditedPage& edited : order) {
            QPDFPageObjectHelper page = pages[static_cast<std::size_t>(edited.source)];
            if (edited.quarterTurns % 4 != 0) {
                // The angle is added to the page's own /Rotate: one turn on a page at 90 gives
                // 180.
                page.rotatePage(kQuarterTurn * (edited.quarterTurns % 4), true);
            }
            document.addPage(page, false);
        }
        QPDFWriter writer(pdf, replacement.path().c_str());
        // The streams as they are: a page's JPEG or Flate picture is not decoded and made anew.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const DocumentError&) {
        throw;
    } catch (const std::exception& error) {
        throw DocumentError(error.what());
    }
    replacement.commit();
}

}  // namespace norvane::client::document
