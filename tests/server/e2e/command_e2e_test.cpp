#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <string>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/server/e2e/server_process.h"

namespace norvane::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// A command connection to the server, as another client of the protocol would drive it.
class CommandClient {
  public:
    explicit CommandClient(const ServerProcess& server)
        : stream_(server.connect()), channel_(*stream_) {
        channel_.writeLine("Norvane Pro");
    }
    ~CommandClient() { stream_->close(); }

    CommandClient& code(std::int32_t value) {
        channel_.writeInteger(value);
        return *this;
    }
    WireChannel& channel() { return channel_; }

  private:
    std::unique_ptr<TcpStream> stream_;
    WireChannel channel_;
};

// The 56-byte scan parameter record: little-endian edges (inches) and resolution, then the
// integer fields; feeder off, pixel type RGB.
std::string parameterRecord(float right, float bottom, float resolution) {
    std::string bytes;
    const auto word = [&bytes](std::uint32_t bits) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>(bits >> shift);
        }
    };
    for (float value : {0.0F, 0.0F, right, bottom, resolution}) {
        word(std::bit_cast<std::uint32_t>(value));
    }
    for (std::int32_t value : {0, 1, 0, 0, 0, 0, 0, 0, 2}) {
        word(static_cast<std::uint32_t>(value));
    }
    return bytes;
}

struct BitmapSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Checks the headers of a BMP file and returns its pixel size.
BitmapSize bitmapSize(const std::string& file) {
    const auto at = [&file](std::size_t offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = value << 8 | static_cast<unsigned char>(file[offset + i]);
        }
        return value;
    };
    EXPECT_GE(file.size(), 54U);
    if (file.size() < 54) {
        return {};
    }
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(at(2), file.size()) << "size field of the file header";
    EXPECT_LT(at(10), file.size()) << "pixel data offset";
    return {static_cast<std::int32_t>(at(18)), std::abs(static_cast<std::int32_t>(at(22)))};
}

TEST(CommandE2eTest, ScannersListNamesTheTestDevices) {
    ServerProcess server;
    CommandClient client(server);
    auto& channel = client.code(21).channel();

    ASSERT_EQ(channel.readInteger(), 3);
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back(channel.readLine());
    }
    EXPECT_THAT(lines, ElementsAre("", "test:0", "test:1", "."));
    client.code(999);
}

// Only devices the server lists are opened. SANE would otherwise load whatever installed backend a
// name's prefix names: the eSCL name crashed the server, or made it send requests to the address
// in the name; "pnm:0" opened a backend that dll.conf does not list.
TEST(CommandE2eTest, NamesTheServerDoesNotListAreRefused) {
    ServerProcess server;
    for (const std::string name : {"escl:http://127.0.0.1:1/", "pnm:0", "", "test:0x"}) {
        CommandClient client(server);
        auto& channel = client.code(22).channel();
        channel.writeLine(name);
        EXPECT_EQ(channel.readInteger(), 0) << name;
        EXPECT_THROW(channel.readInteger(), PeerClosedError) << name;
    }
    for (const std::string name : {"escl:http://127.0.0.1:1/", "pnm:0"}) {
        CommandClient client(server);
        auto& channel = client.code(24).channel();
        channel.writeLine(name);
        client.code(11);
        EXPECT_EQ(channel.readInteger(), 3) << name << ": no preview, the next command answered";
        client.code(999);
    }
    CommandClient client(server);
    auto& channel = client.code(22).channel();
    channel.writeLine("test:0");
    EXPECT_EQ(channel.readInteger(), 1) << "the server still serves";
    client.code(999);
}

// A client that ends with 999 and connects again at once is served, not taken for a second
// client: the server is only in its closing steps.
TEST(CommandE2eTest, ReconnectRightAfterTheEndCodeIsServed) {
    ServerProcess server;
    for (int i = 0; i < 50; ++i) {
        CommandClient client(server);
        auto& channel = client.code(21).channel();
        ASSERT_EQ(channel.readInteger(), 3) << "connection " << i;
        for (int line = 0; line < 4; ++line) {
            channel.readLine();
        }
        client.code(999);
    }
}

TEST(CommandE2eTest, OpenParamsAcquireSaveSendCloseGivesTheCroppedBitmap) {
    ServerProcess server({.logEnabled = true});
    {
        CommandClient client(server);
        auto& channel = client.channel();
        client.code(22);
        channel.writeLine("test:0");
        ASSERT_EQ(channel.readInteger(), 1);

        client.code(23);
        // Whole millimetres, as the test device's geometry steps, so nothing is lost to rounding.
        const std::string record = parameterRecord(2.0F, 2.0F, 100);
        channel.writeBlock(std::as_bytes(std::span(record.data(), record.size())));
        EXPECT_EQ(channel.readInteger(), 1);
        EXPECT_EQ(channel.readInteger(), 200000000);
        EXPECT_EQ(channel.readInteger(), 200000000);

        client.code(10);
        ASSERT_EQ(channel.readInteger(), 1);
        client.code(16);
        const std::int32_t size = channel.readInteger();
        ASSERT_GT(size, 54);
        client.code(20);
        const std::string bitmap = channel.readRawText(size);
        const auto [width, height] = bitmapSize(bitmap);
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 200);

        client.code(11);
        EXPECT_EQ(channel.readInteger(), 4);
        EXPECT_FALSE(std::filesystem::exists(server.jobFolder() / "temp.bmp"));
        client.code(13);
        channel.readInteger();
        client.code(999);
        // The server closes its side once it is done.
        EXPECT_THROW(channel.readInteger(), WireError);
    }
    server.stop();  // the last entry is written after the connection is closed
    const auto log = server.logEntries();
    EXPECT_THAT(log, Contains("test:0 Sucessfully opened"));
    EXPECT_THAT(log, Contains("Resolution: \t100"));
    EXPECT_THAT(log, Contains("Succesfull acquired"));
    EXPECT_THAT(log, Contains("Scanner state: 4"));
    EXPECT_EQ(log.back(), "Disconnected");
}

TEST(CommandE2eTest, PreviewSendsAPrivateHundredDpiBitmap) {
    ServerProcess server;
    CommandClient client(server);
    auto& channel = client.code(24).channel();
    channel.writeLine("test:1");

    EXPECT_EQ(channel.readInteger(), 100);
    const std::int32_t size = channel.readInteger();
    ASSERT_GT(size, 54);
    const auto [width, height] = bitmapSize(channel.readRawText(size));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);

    // The preview stays in the temporary folder, readable by the server's user only.
    struct stat status {};
    ASSERT_EQ(::lstat((server.jobFolder() / "temp.bmp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    // A name no device has gets no reply, and the connection goes on.
    client.code(24);
    channel.writeLine("test:9");
    client.code(11);
    EXPECT_EQ(channel.readInteger(), 3);
    client.code(999);
}

}  // namespace
}  // namespace norvane::testing
