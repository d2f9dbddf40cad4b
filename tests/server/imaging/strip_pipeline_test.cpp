#include "server/imaging/strip_pipeline.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/imaging/tiff_lzw_encoder.h"
#include "tests/eventually.h"

namespace norvane::server {
namespace {

// A strip of its own for each index, some compressible and some not.
std::vector<std::uint8_t> stripBytes(std::uint32_t index) {
    std::vector<std::uint8_t> bytes(20000 + 997 * (index % 7));
    std::uint32_t state = index * 2654435761u + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(index % 2 == 0 ? i / 64 : state >> 24);
    }
    return bytes;
}

// Each worker's own LZW encoder, as the TIFF encoder's strips have them.
StripPipeline::CoderMaker lzwCoders() {
    return [] {
        return [encoder = std::make_shared<TiffLzwEncoder>()](std::uint32_t,
                                                              const std::vector<std::uint8_t>& raw,
                                                              std::vector<std::uint8_t>& encoded) {
            const std::span<const std::uint8_t> strip = encoder->encode(raw.data(), raw.size());
            encoded.assign(strip.begin(), strip.end());
        };
    };
}

struct Written {
    std::uint32_t index;
    std::vector<std::uint8_t> encoded;
};

TEST(StripPipelineTest, StripsComeBackEncodedInTheOrderGivenOverPages) {
    TiffLzwEncoder reference;
    for (const unsigned workers : {1u, 2u, 4u}) {
        SCOPED_TRACE(workers);
        StripPipeline pipeline(workers, lzwCoders());
        for (int page = 0; page < 2; ++page) {
            std::vector<Written> written;
            const auto write = [&](std::uint32_t index, const std::vector<std::uint8_t>& bytes) {
                written.push_back({index, bytes});
            };
            constexpr std::uint32_t kStrips = 40;
            for (std::uint32_t index = 0; index < kStrips; ++index) {
                std::vector<std::uint8_t> strip = pipeline.emptyBuffer();
                const std::vector<std::uint8_t> bytes = stripBytes(index);
                strip.insert(strip.end(), bytes.begin(), bytes.end());
                pipeline.submit(index, std::move(strip), write);
            }
            pipeline.finish(write);
            ASSERT_EQ(written.size(), kStrips);
            for (std::uint32_t index = 0; index < kStrips; ++index) {
                const std::vector<std::uint8_t> bytes = stripBytes(index);
                EXPECT_EQ(written[index].index, index);
                const std::span<const std::uint8_t> expected =
                    reference.encode(bytes.data(), bytes.size());
                EXPECT_EQ(written[index].encoded,
                          std::vector<std::uint8_t>(expected.begin(), expected.end()));
            }
        }
    }
}

// A strip that cannot be written gives up the page: its failure reaches the caller, the strips
// after it are never written, and the next page starts clean.
TEST(StripPipelineTest, AFailedWriteDropsThePageAndTheNextPageStartsClean) {
    StripPipeline pipeline(2, lzwCoders());
    std::vector<std::uint32_t> written;
    const auto failAtThree = [&](std::uint32_t index, const std::vector<std::uint8_t>&) {
        if (index == 3) {
            throw std::runtime_error("disk full");
        }
        written.push_back(index);
    };
    EXPECT_THROW(
        {
            for (std::uint32_t index = 0; index < 30; ++index) {
                pipeline.submit(index, stripBytes(index), failAtThree);
            }
            pipeline.finish(failAtThree);
        },
        std::runtime_error);
    EXPECT_EQ(written, (std::vector<std::uint32_t>{0, 1, 2}));

    written.clear();
    const auto write = [&](std::uint32_t index, const std::vector<std::uint8_t>&) {
        written.push_back(index);
    };
    pipeline.submit(0, stripBytes(0), write);
    pipeline.submit(1, stripBytes(1), write);
    pipeline.finish(write);
    EXPECT_EQ(written, (std::vector<std::uint32_t>{0, 1}));
}

// The nice value of each thread of this process, from /proc (field 19 of a task's stat, after the
// command name in parentheses).
std::vector<int> threadNiceValues() {
    std::vector<int> values;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int index = 3; index <= 19 && fields >> field; ++index) {
        }
        values.push_back(std::stoi(field));
    }
    return values;
}

// Encoding steps back behind the thread that reads the device: every worker runs a few nice steps
// below the thread that made the pipeline.
TEST(StripPipelineTest, WorkersRunBelowTheThreadThatMadeThem) {
    const int own = getpriority(PRIO_PROCESS, 0);
    if (own > 14) {
        GTEST_SKIP() << "already at nice " << own << ": there is no lower priority to step to";
    }
    StripPipeline pipeline(2, lzwCoders());
    const auto lowered = [&] {
        const std::vector<int> values = threadNiceValues();
        return std::count_if(values.begin(), values.end(), [&](int nice) { return nice > own; });
    };
    // The workers lower themselves as they start; nothing tells when they have.
    testing::eventually([&] { return lowered() >= 2; });
    EXPECT_EQ(lowered(), 2);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
}

}  // namespace
}  // namespace norvane::server
