/*
 * Passes a page's rows through a chain of sinks into an image file and reports what became of the
 * page. The rows are first fitted to the wanted size if it differs, then shared with the blank
 * test if one is asked for, and end in the file or in a buffer that stands in for it. Standard
 * exceptions on the way become a failed outcome, which writeImage turns back into an exception.
 */
#include "server/imaging/page_encoding.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "server/imaging/blank_rule.h"
#include "server/imaging/fitted_rows.h"
#include "server/imaging/pix_rows.h"

namespace norvane::server {

namespace {

// Rows to the page and to the blank test.
class RowTee : public RowSink {
  public:
    // Keeps references only, so both sinks must outlive the tee.
    RowTee(RowSink& first, RowSink& second) : first_(first), second_(second) {}
    void writeRow(const std::uint8_t* row) override {
        first_.writeRow(row);
        second_.writeRow(row);
    }

  private:
    RowSink& first_;
    RowSink& second_;
};

// A page's rows kept until the blank test has seen them all.
class HeldRows : public RowSink {
  public:
    explicit HeldRows(const PageLayout& layout) : rowBytes_(layout.rowBytes()) {
        // Room for the whole page at once, so the buffer need not grow and copy itself while rows
        // arrive.
        rows_.reserve(rowBytes_ * static_cast<std::size_t>(layout.height));
    }
    void writeRow(const std::uint8_t* row) override {
        rows_.insert(rows_.end(), row, row + rowBytes_);
    }
    void passOn(RowSink& sink) const {
        for (std::size_t at = 0; at < rows_.size(); at += rowBytes_) {
            sink.writeRow(rows_.data() + at);
        }
    }

  private:
    std::size_t rowBytes_;
    std::vector<std::uint8_t> rows_;
};

PageLayout fileLayoutOf(const PageLayout& layout, const PageOptions& options) {
    PageLayout fileLayout = layout;
    // Both sizes must be above 0 to count: a width of 2480 with a height of 0 leaves the layout as
    // it came.
    if (options.exactWidth > 0 && options.exactHeight > 0) {
        fileLayout.width = options.exactWidth;
        fileLayout.height = options.exactHeight;
    }
    return fileLayout;
}

}  // namespace

EncodedPage encodePage(ImageFile& file, const PageLayout& layout, const PageOptions& options,
                       const PageRows& rows) {
    const PageLayout fileLayout = fileLayoutOf(layout, options);
    try {
        std::optional<HeldRows> held;
        // A file that cannot drop a page without trace must not see one that may prove blank, so
        // the rows are held and the page begins only after the verdict.
        if (options.leaveOutBlank && !file.abandonsPagesWithoutTrace()) {
            held.emplace(fileLayout);
        } else {
            file.beginPage(fileLayout);
        }
        RowSink& page = held ? static_cast<RowSink&>(*held) : file;
        // Each sink refers to the one built before it, so this order of declaration keeps the
        // targets alive until the sinks using them are gone.
        std::optional<BlankMarkRows> blankTest;
        std::optional<RowTee> tested;
        if (options.leaveOutBlank) {
            blankTest.emplace(fileLayout.kind, fileLayout.width, fileLayout.dpi);
            tested.emplace(page, *blankTest);
        }
        RowSink& fileRows = tested ? static_cast<RowSink&>(*tested) : page;
        std::optional<FittedRows> fitted;
        if (fileLayout.width != layout.width || fileLayout.height != layout.height) {
            fitted.emplace(layout, fileLayout, fileRows);
        }
        if (!rows(fitted ? static_cast<RowSink&>(*fitted) : fileRows)) {
            file.abandonPage();
            return {PageOutcome::kNoPage, {}, {}};
        }
        if (fitted) {
            // Comes before the verdict and the end of the page, so that any rows passed on here
            // still reach the blank test and the file.
            fitted->finish();
        }
        if (blankTest) {
            if (BlankVerdict verdict = blankTest->verdict(); verdict.blank) {
                file.abandonPage();
                return {PageOutcome::kLeftOut, {}, std::move(verdict.reason)};
            }
        }
        if (held) {
            file.beginPage(fileLayout);
            held->passOn(file);
        }
        file.endPage();
        // Inside the try, so a failure to complete the file is reported as kFileFailed like a
        // failed row.
        if (options.endsFile) {
            file.finish();
        }
        return {PageOutcome::kAdded, {}, {}};
    } catch (const std::exception& error) {
        file.abandonPage();
        return {PageOutcome::kFileFailed, error.what(), {}};
    }
}

EncodedPage encodeImage(ImageFile& file, PIX* pix, const PageOptions& options) {
    PixPtr plain = pix != nullptr ? plainImage(pix) : nullptr;
    if (!plain) {
        return {
            PageOutcome::kFileFailed, "Cannot convert the image for " + file.path().string(), {}};
    }
    // `plain` outlives the call, as the lambda reads its rows by reference. It returns true
    // because an image in memory has all its rows, so kNoPage cannot come from here.
    return encodePage(file, layoutOf(plain.get()), options, [&](RowSink& sink) {
        writePixRows(plain.get(), sink);
        return true;
    });
}

void writeImage(PIX* pix, const std::filesystem::path& path, ImageFormat format,
                const ImageFileSettings& settings) {
    if (pix == nullptr) {
        throw std::runtime_error("No image to write to " + path.string());
    }
    ImageFile file(path, format, settings);
    PageOptions options;
    // Has encodePage complete the file too, so a failure in that last step also reaches the throw
    // below.
    options.endsFile = true;
    const EncodedPage page = encodeImage(file, pix, options);
    if (page.outcome != PageOutcome::kAdded) {
        throw std::runtime_error(page.failure);
    }
}

}  // namespace norvane::server
