/*
 * Turns a page's rows into a JPEG file. Each row is converted to RGB or gray and gathered by the
 * strip stream, whose encoded bytes come back through a callback into the file's buffer. beginPage
 * must precede writeRow, since it creates the row converter, and finish comes last because it
 * closes the file.
 */
#include "server/imaging/jpeg_encoder.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/imaging/jpeg_strip_stream.h"
#include "server/imaging/large_write_file.h"

namespace norvane::server {

namespace {

// A page's strips are encoded side by side on up to this many threads.
constexpr unsigned kMostJpegWorkers = 4;

}  // namespace

struct JpegEncoder::Encoder {
    std::string name;
    std::unique_ptr<LargeWriteFile> file;
    std::int32_t quality;
    std::optional<RowConverter> toInput;
    // Declared after the file and name its callback uses, so it is destroyed before them.
    JpegStripStream stream;

    // The callback captures `this`, so an Encoder must stay at one address; JpegEncoder holds it
    // by pointer.
    Encoder(const std::filesystem::path& path, std::int32_t jpegQuality)
        : name(path.string()),
          file(std::make_unique<LargeWriteFile>(path)),
          quality(jpegQuality),
          stream(std::clamp(usableProcessors(), 1u, kMostJpegWorkers),
                 [this](const std::uint8_t* bytes, std::size_t size) {
                     if (std::fwrite(bytes, 1, size, file->get()) != size) {
                         throw std::runtime_error("Cannot write " + name);
                     }
                 }) {}

    void require(bool done, const char* what) const {
        if (!done) {
            throw std::runtime_error(std::string(what) + " " + name);
        }
    }
};

JpegEncoder::JpegEncoder(const std::filesystem::path& path, std::int32_t quality)
    : encoder_(std::make_unique<Encoder>(path, quality)) {}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::beginPage(const PageLayout& layout) {
    Encoder& e = *encoder_;
    const bool colour = layout.kind == RowKind::Rgb24;
    e.toInput.emplace(layout.kind, colour ? RowKind::Rgb24 : RowKind::Gray8, layout.width);
    e.stream.beginPage({layout.width, layout.height, colour, e.quality, layout.dpi});
    // The header goes to a reader following the file at once, before the device's rows.
    e.file->flushIfDue();
}

void JpegEncoder::writeRow(const std::uint8_t* row) {
    Encoder& e = *encoder_;
    // The stream copies the row into its strip, so the converted row need only last for this call.
    e.stream.writeRow(e.toInput->convert(row));
    e.file->flushIfDue();
}

void JpegEncoder::endPage() {
    encoder_->stream.endPage();
}

void JpegEncoder::finish() {
    // close() also gives false once the file is closed, so a second finish throws.
    encoder_->require(encoder_->file->close(), "Cannot write");
}

}  // namespace norvane::server
