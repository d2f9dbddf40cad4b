#include "common/file_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "common/tcp_listener.h"
#include "common/tcp_stream.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919 + i / 4096) % 251);
    }
    return bytes;
}

std::string wireInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

void send(TcpStream& stream, std::string_view bytes) {
    stream.writeAll(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Receiving files from a peer that `peer` plays on a loopback connection.
class WireFileReceiveTest : public ::testing::Test {
  protected:
    void TearDown() override {
        receiverDone();
        fs::remove(path_);
    }

    // Connects to a peer played by `peer`; the channel reads with `timeout` per item.
    void connect(std::function<void(TcpStream&)> peer,
                 std::chrono::milliseconds timeout = 10000ms) {
        // The last peer goes before the next one's wait is set up: one that has yet to begin its
        // wait must find the last one over.
        receiverDone();
        listener_.reset();
        {
            const std::lock_guard lock(receiverMutex_);
            receiverDone_ = std::promise<void>();
            receiverDoneSeen_ = receiverDone_.get_future().share();
        }
        listener_ = std::make_unique<TcpListener>(std::move(peer));
        listener_->start(0);
        stream_ = TcpStream::connect("127.0.0.1", listener_->port());
        wire_ = std::make_unique<WireChannel>(*stream_);
        wire_->setReadTimeout(timeout);
    }

    // The announced file received into a new file; what the file then holds.
    std::string receive(WireChannel& wire, std::size_t* stored = nullptr) {
        const std::int32_t length = wire.readInteger();
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t total = 0;
        try {
            wire.readRawFileInto(length, file, [&](std::size_t count) { total += count; });
        } catch (...) {
            ::close(file);
            throw;
        }
        ::close(file);
        if (stored != nullptr) {
            *stored = total;
        }
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    WireChannel& wire() { return *wire_; }

    // The receiving side is through with the connection: a peer that stays on until then (to
    // keep the connection open, or to stay silent) may go.
    void receiverDone() {
        const std::lock_guard lock(receiverMutex_);
        if (receiverDoneSeen_.valid() &&
            receiverDoneSeen_.wait_for(0s) == std::future_status::timeout) {
            receiverDone_.set_value();
        }
    }
    // For the peer: stays until the receiving side is through; the limit only keeps a test that
    // failed before saying so from hanging.
    void awaitReceiverDone() {
        std::shared_future<void> done;
        {
            const std::lock_guard lock(receiverMutex_);
            done = receiverDoneSeen_;
        }
        done.wait_for(10s);
    }

  private:
    std::mutex receiverMutex_;
    std::promise<void> receiverDone_;
    std::shared_future<void> receiverDoneSeen_;
    fs::path path_ =
        fs::temp_directory_path() / ("norvane-file-pipe-" + std::to_string(::getpid()) + ".bin");
    std::unique_ptr<TcpListener> listener_;
    std::unique_ptr<TcpStream> stream_;
    std::unique_ptr<WireChannel> wire_;
};

// The file holds exactly the announced bytes however they arrive: some already read ahead with
// the length, the rest through the pipe, in whatever pieces; what follows the file stays on the
// wire.
TEST_F(WireFileReceiveTest, TheFileHoldsTheAnnouncedBytesAndNothingAfterThem) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t piece;  // the peer's writes; 0: all at once
    };
    const Case cases[] = {
        {"within the read-ahead", 100, 0},
        {"beyond the read-ahead and the pipe", 3 << 20, 0},
        {"in odd pieces", 300000, 4099},
        {"a single byte", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = patterned(c.size);
        connect([&](TcpStream& stream) {
            const std::string all = wireInteger(static_cast<std::int32_t>(c.size)) + bytes + "end";
            const std::size_t piece = c.piece == 0 ? all.size() : c.piece;
            for (std::size_t at = 0; at < all.size(); at += piece) {
                send(stream, std::string_view(all).substr(at, piece));
                if (c.piece != 0) {
                    std::this_thread::sleep_for(100us);
                }
            }
            awaitReceiverDone();
        });
        std::size_t stored = 0;
        EXPECT_EQ(receive(wire(), &stored), bytes);
        EXPECT_EQ(stored, c.size);
        EXPECT_EQ(wire().readRawText(3), "end");
        receiverDone();
    }
}

// A stream that cannot splice (not a socket) stores the same bytes through the channel.
TEST_F(WireFileReceiveTest, AStreamWithoutSplicingStoresTheSameBytes) {
    const std::string bytes = patterned(200000);
    testing::MemoryStream stream(wireInteger(200000) + bytes + "end", 5000);
    WireChannel wire(stream);
    std::size_t stored = 0;
    EXPECT_EQ(receive(wire, &stored), bytes);
    EXPECT_EQ(stored, bytes.size());
    EXPECT_EQ(wire.readRawText(3), "end");
}

// A peer that closes or goes silent mid-file fails the receive as a read does; a file that
// cannot take the bytes fails it with the file's error.
TEST_F(WireFileReceiveTest, FailuresMidFileAreTheConnectionsOrTheFiles) {
    const std::string bytes = patterned(2 << 20);
    // Half the file, then the close, or silence until the receiver has given up.
    const auto halfThen = [&](bool silent) {
        return [this, &bytes, silent](TcpStream& stream) {
            send(stream, wireInteger(static_cast<std::int32_t>(bytes.size())) +
                             bytes.substr(0, bytes.size() / 2));
            if (silent) {
                awaitReceiverDone();
            }
        };
    };

    connect(halfThen(false));
    EXPECT_THROW(receive(wire()), PeerClosedError);

    connect(halfThen(true), 300ms);
    const auto started = std::chrono::steady_clock::now();
    try {
        receive(wire());
        ADD_FAILURE() << "a silent peer was waited for without limit";
    } catch (const SocketError& error) {
        EXPECT_EQ(error.code(), std::errc::timed_out);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);

    connect([&](TcpStream& stream) {
        send(stream, wireInteger(static_cast<std::int32_t>(bytes.size())) + bytes);
        awaitReceiverDone();
    });
    const std::int32_t length = wire().readInteger();
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    try {
        wire().readRawFileInto(length, full, [](std::size_t) {});
        ADD_FAILURE() << "a full device took the file";
    } catch (const LocalFileWriteError& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    ::close(full);
}

}  // namespace
}  // namespace norvane
