/*
 * Turns page rows or already compressed image bytes into PDF objects appended to one file, with
 * Writer holding the file, the object offsets and the state of the page under way. A page runs
 * from beginPage or beginCompressedPage through its rows or bytes to endPage, or to abandonPage,
 * which rewinds the file and hands the object numbers back. Text layers may arrive out of step
 * with the pages, so their object numbers are reserved when a page ends and their bodies written
 * between pages. The finish call drops an unended page, then writes the page tree, the catalog and
 * the cross-reference table from the collected offsets.
 */
#include "server/imaging/pdf_encoder.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/imaging/jpeg_strip_stream.h"
#include "server/imaging/large_write_file.h"

namespace norvane::server {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr std::int32_t kAssumedDpi = 300;
constexpr int kCatalogObject = 1;
// Objects 1 and 2 are written last but numbered in advance, so that each page can name its parent
// before the page tree exists.
constexpr int kPagesObject = 2;
constexpr std::size_t kDeflateOut = 64 * 1024;
// The cross-reference table gives each object's offset in ten digits.
constexpr std::uint64_t kMostObjectOffset = 9'999'999'999;
// A JPEG page's strips are encoded side by side on up to this many threads.
constexpr unsigned kMostJpegWorkers = 4;

}  // namespace

struct PdfEncoder::Writer {
    std::string name;
    // Null once finish has taken it out, which is how beginImage, carryTextLayers and addPageText
    // tell that the document has ended. It stands ahead of `jpeg`, whose callback writes to it, so
    // the stream is destroyed before the file.
    std::unique_ptr<LargeWriteFile> file;
    std::int32_t jpegQuality;
    // Its size is also the highest object number given out: the next object gets size() + 1. A 0
    // marks a number that is reserved but not yet written.
    std::vector<std::uint64_t> offsets;  // by object number - 1
    std::vector<int> pageObjects;
    // Text layers: the font's entry in a page's resources (empty without layers), the object
    // number reserved for each page's text stream, and the streams that came while a page was
    // under way (written after it, since an object cannot go inside the page's image).
    std::string fontEntry;
    // Runs parallel to pageObjects, as does textWritten. A page ended without a text layer has 0
    // here and true there, so addPageText refuses it and finish passes over it.
    std::vector<int> textObjects;
    // True as soon as the text is queued, not only once it is in the file.
    std::vector<bool> textWritten;
    std::vector<std::pair<int, std::string>> textWaiting;

    // The page under way.
    PageLayout layout;
    // Where the page's first object begins, and the place abandonPage goes back to; -1 means that
    // no page is under way.
    off_t pageStart = -1;
    off_t streamStart = 0;
    int firstObject = 0;
    // Started with the first JPEG page and kept for the document's later pages.
    std::unique_ptr<JpegStripStream> jpeg;
    bool jpegStarted = false;
    // Holds zlib's memory only while `deflating` is true, so every deflateEnd is tied to that
    // flag.
    z_stream deflater{};
    bool deflating = false;
    std::vector<std::uint8_t> deflated;
    std::unique_ptr<RowConverter> toInput;
    std::int32_t rows = 0;
    // The page's image comes compressed already.
    bool compressed = false;
    // Quarter turns clockwise a reader shows the page with.
    int quarterTurns = 0;

    Writer(const std::filesystem::path& path, std::int32_t quality)
        : name(path.string()), file(std::make_unique<LargeWriteFile>(path)), jpegQuality(quality) {
        // Reserves the numbers of the catalog and the page tree, so the first object written after
        // the header is number 3.
        offsets.assign(kPagesObject, 0);
        // The binary comment tells transfer programs that the file is not text.
        write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }

    ~Writer() {
        if (deflating) {
            deflateEnd(&deflater);
        }
    }

    // The file's name follows `what` directly, so messages are worded to lead up to it, as in
    // "Cannot start a page of".
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " " + name);
    }

    // Counts the bytes still in the stdio buffer too, so offsets and lengths are right without a
    // flush.
    off_t position() const {
        const off_t at = ::ftello(file->get());
        if (at < 0) {
            fail("Cannot tell the position in");
        }
        return at;
    }

    void write(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file->get()) != text.size()) {
            fail("Cannot write");
        }
    }

    // Records where the object starts, so it must be called right before the object's first byte.
    // A number reserved earlier gets its 0 replaced; a new one extends the table.
    void startObject(int number) {
        if (offsets.size() < static_cast<std::size_t>(number)) {
            offsets.resize(static_cast<std::size_t>(number), 0);
        }
        // Checked before anything of the object is written: an eleventh digit would break the
        // fixed width of the table's entries.
        const auto offset = static_cast<std::uint64_t>(position());
        if (offset > kMostObjectOffset) {
            fail("The document is too large for PDF:");
        }
        offsets[static_cast<std::size_t>(number) - 1] = offset;
        write(std::to_string(number) + " 0 obj\n");
    }

    void writeObject(int number, const std::string& body) {
        startObject(number);
        write(body + "\nendobj\n");
    }

    // Begins a page's image: its object, with `coding` after its size and colour space, up to
    // the first byte of its stream.
    void beginImage(const PageLayout& page, const std::string& coding) {
        if (!file) {
            fail("The document has ended:");
        }
        layout = page;
        rows = 0;
        quarterTurns = 0;
        pageStart = position();
        firstObject = static_cast<int>(offsets.size()) + 1;
        // Each page is four objects: the image, its length (known once it is written), the
        // drawing and the page.
        const int image = firstObject;
        startObject(image);
        write("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
              " /Height " + std::to_string(page.height) + " /ColorSpace " +
              (page.kind == RowKind::Rgb24 ? "/DeviceRGB" : "/DeviceGray") + " " + coding +
              " /Length " + std::to_string(image + 1) + " 0 R >>\nstream\n");
        streamStart = position();
    }

    void writeWaitingText() {
        for (auto& [page, body] : textWaiting) {
            // The number was reserved by endPage, so these objects may follow pages with higher
            // numbers; readers find them by offset, not by order in the file.
            writeObject(textObjects[static_cast<std::size_t>(page)], body);
            textWritten[static_cast<std::size_t>(page)] = true;
        }
        textWaiting.clear();
    }

    // Compresses one row, or with Z_FINISH and no input writes out all that zlib still holds. A
    // completely filled buffer may mean that more output is pending, so the loop runs until some
    // room is left over. That last round can find nothing to do and return Z_BUF_ERROR, which is
    // harmless; hence only Z_STREAM_ERROR counts as a failure.
    void deflateRow(const std::uint8_t* row, std::size_t bytes, int flush) {
        deflater.next_in = const_cast<Bytef*>(row);
        deflater.avail_in = static_cast<uInt>(bytes);
        do {
            deflater.next_out = deflated.data();
            deflater.avail_out = static_cast<uInt>(deflated.size());
            if (deflate(&deflater, flush) == Z_STREAM_ERROR) {
                fail("Cannot compress a page of");
            }
            const std::size_t out = deflated.size() - deflater.avail_out;
            if (std::fwrite(deflated.data(), 1, out, file->get()) != out) {
                fail("Cannot write");
            }
        } while (deflater.avail_out == 0);
    }
};

PdfEncoder::PdfEncoder(const std::filesystem::path& path, std::int32_t jpegQuality)
    : writer_(std::make_unique<Writer>(path, jpegQuality)) {}

PdfEncoder::~PdfEncoder() = default;

void PdfEncoder::beginCompressedPage(const PageLayout& layout, ImageCoding coding) {
    Writer& w = *writer_;
    const bool bits = layout.kind == RowKind::Bit1;
    // Refused before beginImage, so nothing has been written and no page is under way.
    if (coding == ImageCoding::Jpeg && bits) {
        w.fail("A JPEG of one bit a pixel cannot go into");
    }
    const std::string colours = layout.kind == RowKind::Rgb24 ? "3" : "1";
    const std::string depth = bits ? "1" : "8";
    // PNG image data is a zlib stream whose rows each start with a filter byte. Predictor 15 makes
    // the reader undo those filters, for which it needs the row's shape: a gray 8-bit image 100
    // pixels wide gives /Colors 1, /BitsPerComponent 8 and /Columns 100. Unlike in beginPage,
    // 1-bit samples need no /Decode, as 0 is black already.
    w.beginImage(layout, coding == ImageCoding::Jpeg
                             ? "/BitsPerComponent 8 /Filter /DCTDecode"
                             : "/BitsPerComponent " + depth +
                                   " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                                   colours + " /BitsPerComponent " + depth + " /Columns " +
                                   std::to_string(layout.width) + " >>");
    w.compressed = true;
}

void PdfEncoder::writeCompressed(const std::uint8_t* bytes, std::size_t size) {
    Writer& w = *writer_;
    if (w.pageStart < 0 || !w.compressed) {
        w.fail("No compressed page is under way in");
    }
    if (std::fwrite(bytes, 1, size, w.file->get()) != size) {
        w.fail("Cannot write");
    }
    w.file->flushIfDue();
}

void PdfEncoder::beginPage(const PageLayout& layout) {
    Writer& w = *writer_;
    const bool bits = layout.kind == RowKind::Bit1;
    const bool colour = layout.kind == RowKind::Rgb24;
    // 1 is black in the rows; PDF's gray has 0 for black, so the samples are read inverted.
    w.beginImage(layout, bits ? "/BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode"
                              : "/BitsPerComponent 8 /Filter /DCTDecode");
    w.compressed = false;
    if (bits) {
        w.deflater = {};
        if (deflateInit(&w.deflater, Z_DEFAULT_COMPRESSION) != Z_OK) {
            w.fail("Cannot start a page of");
        }
        w.deflating = true;
        w.deflated.resize(kDeflateOut);
        return;
    }
    // Only gray and colour pages get here, so both kinds are the same and the converter passes the
    // rows through.
    w.toInput = std::make_unique<RowConverter>(
        layout.kind, colour ? RowKind::Rgb24 : RowKind::Gray8, layout.width);
    if (!w.jpeg) {
        // With 8 usable processors this gives 4 workers, and with 0 it gives 1. The callback may
        // keep a reference to the Writer because the Writer owns the stream.
        w.jpeg = std::make_unique<JpegStripStream>(
            std::clamp(usableProcessors(), 1u, kMostJpegWorkers),
            [&w](const std::uint8_t* bytes, std::size_t size) {
                if (std::fwrite(bytes, 1, size, w.file->get()) != size) {
                    w.fail("Cannot write");
                }
            });
    }
    w.jpeg->beginPage({layout.width, layout.height, colour, w.jpegQuality, 0});
    w.jpegStarted = true;
    // The document's start goes to a reader following the file at once, before the device's rows.
    w.file->flushIfDue();
}

void PdfEncoder::writeRow(const std::uint8_t* row) {
    Writer& w = *writer_;
    if (w.pageStart < 0 || w.compressed) {
        w.fail("No page of rows is under way in");
    }
    // The image's height is already in the file, so surplus rows are dropped without an error.
    if (w.rows == w.layout.height) {
        return;
    }
    ++w.rows;
    if (w.deflating) {
        w.deflateRow(row, w.layout.rowBytes(), Z_NO_FLUSH);
    } else {
        w.jpeg->writeRow(w.toInput->convert(row));
    }
    w.file->flushIfDue();
}

void PdfEncoder::endPage() {
    Writer& w = *writer_;
    if (w.pageStart < 0) {
        w.fail("No page is under way in");
    }
    if (w.compressed) {
        w.compressed = false;
    } else {
        // White is 0 in 1-bit rows, where 1 is black, and 255 in gray and colour. If 97 of 100
        // rows came, three are added through writeRow, which counts them and so ends the loop;
        // pageStart must therefore still be set here.
        const std::vector<std::uint8_t> white(w.layout.rowBytes(),
                                              w.layout.kind == RowKind::Bit1 ? 0x00 : 0xFF);
        while (w.rows < w.layout.height) {
            writeRow(white.data());
        }
    }
    if (w.deflating) {
        w.deflateRow(nullptr, 0, Z_FINISH);
        deflateEnd(&w.deflater);
        w.deflating = false;
    } else if (w.jpegStarted) {
        w.jpegStarted = false;
        w.jpeg->endPage();
    }
    // Measured after the compressor has written its last bytes and before the line break ahead of
    // `endstream`, which is not part of the data.
    const off_t length = w.position() - w.streamStart;
    const int image = w.firstObject;
    w.write("\nendstream\nendobj\n");
    w.startObject(image + 1);
    w.write(std::to_string(length) + "\nendobj\n");

    const double dpi = w.layout.dpi > 0 ? w.layout.dpi : kAssumedDpi;
    // Pixels to points: 2480 pixels at 300 dpi are 2480 * 72 / 300 = 595.2 points.
    const std::string width = std::to_string(w.layout.width * kPointsPerInch / dpi);
    const std::string height = std::to_string(w.layout.height * kPointsPerInch / dpi);
    // PDF draws an image into a square of one unit, so the matrix stretches it to the page's size.
    // The q and Q pair keeps that scaling away from a text stream that follows.
    const std::string drawing = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
    w.startObject(image + 2);
    w.write("<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing +
            "endstream\nendobj\n");
    // With a text layer, its stream is a fifth object, numbered now and written when the text
    // comes.
    const bool text = !w.fontEntry.empty();
    const std::string contents =
        text ? "[" + std::to_string(image + 2) + " 0 R " + std::to_string(image + 4) + " 0 R]"
             : std::to_string(image + 2) + " 0 R";
    w.startObject(image + 3);
    w.write("<< /Type /Page /Parent " + std::to_string(kPagesObject) + " 0 R /MediaBox [0 0 " +
            width + " " + height + "]" +
            (w.quarterTurns != 0 ? " /Rotate " + std::to_string(w.quarterTurns * 90) : "") +
            " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >>" +
            (text ? " " + w.fontEntry : "") + " >> /Contents " + contents + " >>\nendobj\n");
    w.pageObjects.push_back(image + 3);
    w.textObjects.push_back(text ? image + 4 : 0);
    w.textWritten.push_back(!text);
    if (text) {
        // Keeps the text's number from going to the next page: with the image at 3, the page is
        // object 6 and its text 7, and the next image becomes 8.
        w.offsets.resize(static_cast<std::size_t>(image) + 4, 0);
    }
    w.pageStart = -1;
    w.writeWaitingText();
}

// The font's objects take consecutive numbers from `first`; two bodies ahead of the first page
// become 3 and 4, and that page's image 5. A non-empty fontEntry is what makes endPage reserve a
// text object, so pages ended earlier stay without one.
void PdfEncoder::carryTextLayers(
    const std::function<std::vector<std::string>(int first)>& fontObjects,
    const std::function<std::string(int first)>& fontEntry) {
    Writer& w = *writer_;
    if (w.pageStart >= 0 || !w.file) {
        w.fail("A text layer cannot begin in the middle of a page of");
    }
    const int first = static_cast<int>(w.offsets.size()) + 1;
    const std::vector<std::string> bodies = fontObjects(first);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        w.writeObject(first + static_cast<int>(i), bodies[i]);
    }
    w.fontEntry = fontEntry(first);
}

void PdfEncoder::addPageText(int index, std::string contentObject) {
    Writer& w = *writer_;
    // Refuses an index whose page has not ended, a page ended without a text layer, and a second
    // text for the same page.
    if (index < 0 || static_cast<std::size_t>(index) >= w.textObjects.size() ||
        w.textWritten[static_cast<std::size_t>(index)] || !w.file) {
        w.fail("No page waits for this text layer in");
    }
    w.textWritten[static_cast<std::size_t>(index)] = true;
    w.textWaiting.emplace_back(index, std::move(contentObject));
    if (w.pageStart < 0) {
        w.writeWaitingText();
    }
}

void PdfEncoder::turnPage(int quarterTurns) {
    Writer& w = *writer_;
    if (w.pageStart < 0) {
        w.fail("No page is under way to turn in");
    }
    // Brings any count into 0 to 3, negative ones included: -1 becomes 3, which endPage writes as
    // /Rotate 270.
    w.quarterTurns = (quarterTurns % 4 + 4) % 4;
}

// Does nothing when no page is under way, so finish can call it unconditionally.
bool PdfEncoder::abandonPage() {
    Writer& w = *writer_;
    if (w.pageStart < 0) {
        return true;
    }
    if (w.deflating) {
        deflateEnd(&w.deflater);
        w.deflating = false;
    }
    if (w.jpegStarted) {
        w.jpeg->abandonPage();
        w.jpegStarted = false;
    }
    w.compressed = false;
    // What the page wrote is overwritten by what follows and cut off at the end.
    if (::fseeko(w.file->get(), w.pageStart, SEEK_SET) != 0) {
        w.fail("Cannot go back in");
    }
    // Gives the page's numbers back: if its image was object 8, the table shrinks to 7 entries and
    // the next page starts at 8 again.
    w.offsets.resize(static_cast<std::size_t>(w.firstObject) - 1);
    w.pageStart = -1;
    return true;
}

void PdfEncoder::finish() {
    Writer& w = *writer_;
    // A page that was begun but not ended is dropped rather than completed, so a document with no
    // other page fails just below.
    abandonPage();
    if (w.pageObjects.empty()) {
        w.fail("No pages for");
    }
    w.writeWaitingText();
    for (std::size_t page = 0; page < w.textObjects.size(); ++page) {
        if (!w.textWritten[page]) {
            // The page already refers to this object, so a text that never came is replaced by an
            // empty stream.
            w.writeObject(w.textObjects[page], "<< /Length 0 >>\nstream\n\nendstream");
        }
    }
    std::string kids;
    for (const int page : w.pageObjects) {
        kids += std::to_string(page) + " 0 R ";
    }
    w.startObject(kPagesObject);
    w.write("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(w.pageObjects.size()) +
            " >>\nendobj\n");
    w.startObject(kCatalogObject);
    w.write("<< /Type /Catalog /Pages " + std::to_string(kPagesObject) + " 0 R >>\nendobj\n");
    const off_t table = w.position();
    // The count includes entry 0, the head of the free list: one page without text makes 6 objects
    // and a table of 7 entries.
    std::string xref =
        "xref\n0 " + std::to_string(w.offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::uint64_t offset : w.offsets) {
        // An entry is exactly 20 bytes, as the format requires, plus the terminating null. The
        // first object, right after the 15-byte header, gets "0000000015 00000 n ".
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n \n", offset);
        xref += entry;
    }
    w.write(xref + "trailer\n<< /Size " + std::to_string(w.offsets.size() + 1) + " /Root " +
            std::to_string(kCatalogObject) + " 0 R >>\nstartxref\n" + std::to_string(table) +
            "\n%%EOF\n");
    // Whatever an abandoned page left beyond the end goes.
    const off_t size = w.position();
    // The flush comes first because ftruncate works on the descriptor and knows nothing of bytes
    // still in the stdio buffer.
    if (std::fflush(w.file->get()) != 0 || ::ftruncate(::fileno(w.file->get()), size) != 0) {
        w.fail("Cannot complete");
    }
    // Taken out before closing, so the document counts as ended even when the close fails.
    std::unique_ptr<LargeWriteFile> file = std::move(w.file);
    if (!file->close()) {
        w.fail("Cannot complete");
    }
}

}  // namespace norvane::server
