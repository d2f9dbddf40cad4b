#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "server/imaging/strip_pipeline.h"

namespace norvane::server {

// The JPEG stream of a page as libjpeg would write it with a restart marker after every row of
// MCUs (16 rows of colour, whose chroma is halved both ways, 8 of gray), so that strips of whole
// MCU rows, each encoded on its own by a worker thread, join into one baseline stream: a restart
// sets the coder back as if the strip were an image of its own. The stream's bytes are those of
// a one-thread encoding of the same rows with the same restart interval.
struct JpegPageFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool colour = false;  // 8-bit RGB triples, else 8-bit gray
    std::int32_t quality = 75;
    std::int32_t dpi = 0;  // the header's density when above 0
};

// Writes JPEG streams of one page after the other through `output`, on the caller's thread: the
// header when the page begins, then each strip once it is encoded, in order. Strips are encoded
// on worker threads the stream owns (started with the first page); a strip goes to its worker
// when it holds about 128 KB of rows, or at the end of an MCU row once its first row came
// `stripPause` ago or longer, so that a slow device's rows flow on as they come.
class JpegStripStream {
  public:
    // Takes the stream's next bytes; throws to stop the page.
    using Output = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

    JpegStripStream(unsigned workers, Output output,
                    std::chrono::milliseconds stripPause = std::chrono::milliseconds(100));
    ~JpegStripStream();
    JpegStripStream(const JpegStripStream&) = delete;
    JpegStripStream& operator=(const JpegStripStream&) = delete;

    // Writes the page's header. Throws std::runtime_error for a format JPEG cannot hold.
    void beginPage(const JpegPageFormat& format);
    // The page's next row: width gray samples, or width RGB triples. Rows beyond the height are
    // dropped.
    void writeRow(const std::uint8_t* row);
    // Writes what is left of the page and its end. Throws std::runtime_error when fewer rows
    // than the height came, or when a strip could not be encoded or written; the page is then
    // given up.
    void endPage();
    // Drops the page under way (nothing more of it is written).
    void abandonPage();

  private:
    void submitStrip();
    StripPipeline::StripWriter writer();

    const unsigned workers_;
    Output output_;
    const std::chrono::milliseconds stripPause_;
    // The page under way; the workers read it, and it changes only while none has a strip.
    JpegPageFormat format_;
    std::int32_t mcuRows_ = 0;
    std::int32_t rowsPerStrip_ = 0;
    std::size_t rowBytes_ = 0;
    std::int32_t rows_ = 0;
    bool underWay_ = false;
    std::vector<std::uint8_t> strip_;
    std::int32_t stripFirstRow_ = 0;
    std::chrono::steady_clock::time_point stripStarted_;
    std::unique_ptr<StripPipeline> pipeline_;
};

}  // namespace norvane::server
