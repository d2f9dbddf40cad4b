#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/tcp_listener.h"
#include "common/wire.h"

namespace norvane::testing {

// A file's bytes that begin as a file of `fileType` ("JPG", "PDF", ...) begins, then `body`; an
// empty body stays empty.
std::string typedFile(const std::string& fileType, const std::string& body);

// The server's side of one connection, for a test's script: the wire to the client, and every
// byte the client sent on it so far.
class ServedConnection {
  public:
    explicit ServedConnection(ByteStream& stream);

    WireChannel& wire() { return wire_; }
    std::string received() const;

    // Reads the greeting line and the scan job header as the server does; returns the job mode.
    std::int32_t readScanJob();
    // The same once the greeting line was read.
    std::int32_t readScanJobHeader();
    // The file type the job header asked for.
    const std::string& fileType() const { return fileType_; }
    // A file transfer: the length, then the bytes.
    void sendFile(const std::string& bytes);
    // A file transfer of a file of the job's type: its first bytes, then `body`.
    void sendPage(const std::string& body) { sendFile(typedFile(fileType_, body)); }

  private:
    class Recorder : public ByteStream {
      public:
        explicit Recorder(ByteStream& stream) : stream_(stream) {}
        void writeAll(std::span<const std::byte> bytes) override { stream_.writeAll(bytes); }
        std::size_t readSome(std::span<std::byte> buffer) override;
        void close() override { stream_.close(); }
        std::string bytes() const;

      private:
        ByteStream& stream_;
        mutable std::mutex mutex_;
        std::string bytes_;
    };

    Recorder recorder_;
    WireChannel wire_;
    std::string fileType_;
};

// A scan server on a free loopback port that runs a test's script on each connection, one at a
// time, and keeps what each connection received and when it began.
class FakeScanServer {
  public:
    using Script = std::function<void(ServedConnection&)>;

    explicit FakeScanServer(Script script);
    ~FakeScanServer();

    std::uint16_t port() const { return listener_.port(); }
    // "127.0.0.1:port", as a server entry of the client.
    std::string entry() const;

    // The bytes each finished connection received, in the order the connections came.
    std::vector<std::string> connections() const;
    std::vector<std::chrono::steady_clock::time_point> connectionTimes() const;
    // Waits until `count` connections have ended.
    bool waitForConnections(std::size_t count) const;

  private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::chrono::steady_clock::time_point> started_;
    TcpListener listener_;
};

// The bytes of wire forms, for expected values.
std::string wireInteger(std::int32_t value);
std::string wireLine(const std::string& text);

}  // namespace norvane::testing
