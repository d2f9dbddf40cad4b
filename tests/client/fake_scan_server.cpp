/*
 * Plays the server's side of scan connections for client tests. The listener's handler notes the
 * start time, wraps the stream in a ServedConnection and runs the test's script on it until the
 * script returns or the wire throws WireError; then it closes the stream and files the received
 * bytes. A recorder beneath the wire channel copies what is read, so tests can compare raw bytes.
 * One mutex guards both result lists.
 */
#include "tests/client/fake_scan_server.h"

#include <cctype>
#include <utility>

#include "common/protocol/scan_job_header.h"
#include "common/wire_error.h"
#include "tests/eventually.h"

namespace norvane::testing {

std::size_t ServedConnection::Recorder::readSome(std::span<std::byte> buffer) {
    const std::size_t count = stream_.readSome(buffer);
    // Taken after the read, so a read that blocks does not hold up bytes() in another thread.
    const std::lock_guard lock(mutex_);
    bytes_.append(reinterpret_cast<const char*>(buffer.data()), count);
    return count;
}

std::string ServedConnection::Recorder::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

ServedConnection::ServedConnection(ByteStream& stream) : recorder_(stream), wire_(recorder_) {}

std::string ServedConnection::received() const {
    return recorder_.bytes();
}

std::int32_t ServedConnection::readScanJob() {
    wire_.readLine();  // greeting
    return readScanJobHeader();
}

std::int32_t ServedConnection::readScanJobHeader() {
    const protocol::ScanJobHeader header = protocol::readScanJobHeader(wire_);
    fileType_ = header.fileType;
    return header.jobMode;
}

void ServedConnection::sendFile(const std::string& bytes) {
    wire_.writeInteger(static_cast<std::int32_t>(bytes.size()));
    wire_.writeRawText(bytes);
}

std::string typedFile(const std::string& fileType, const std::string& body) {
    if (body.empty()) {
        return body;
    }
    std::string upper = fileType;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The TIF start needs its explicit length of 4: built from the plain literal, the string would
    // end before the zero byte.
    const std::pair<const char*, std::string> kStarts[] = {
        {"BMP", "BM"},
        {"GIF", "GIF89a"},
        {"JPG", "\xFF\xD8\xFF\xE0"},
        {"PDF", "%PDF-1.4\n"},
        {"PNG", "\x89PNG\r\n\x1A\n"},
        {"TIF", std::string("II*\0", 4)},
    };
    for (const auto& [type, start] : kStarts) {
        if (upper == type) {
            return start + body;
        }
    }
    return body;
}

FakeScanServer::FakeScanServer(Script script)
    : script_(std::move(script)), listener_([this](TcpStream& stream) {
          {
              // This lock ends before the script runs; held longer, it would block the getters for
              // the whole connection.
              const std::lock_guard lock(mutex_);
              started_.push_back(std::chrono::steady_clock::now());
          }
          ServedConnection connection(stream);
          try {
              script_(connection);
          } catch (const WireError&) {
              // The client went away; what it sent is kept all the same.
          }
          // Closed before the bytes are filed, so once waitForConnections() counts a connection,
          // its stream is already closed.
          stream.close();
          const std::lock_guard lock(mutex_);
          received_.push_back(connection.received());
      }) {
    // Port 0 lets the system pick a free port.
    listener_.start(0);
}

FakeScanServer::~FakeScanServer() {
    listener_.stop();
}

std::string FakeScanServer::entry() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> FakeScanServer::connections() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::chrono::steady_clock::time_point> FakeScanServer::connectionTimes() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

bool FakeScanServer::waitForConnections(std::size_t count) const {
    return eventually([&] {
        const std::lock_guard lock(mutex_);
        return received_.size() >= count;
    });
}

std::string wireInteger(std::int32_t value) {
    // High byte first: 258 gives 00 00 01 02, and -1 gives four FF bytes.
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

std::string wireLine(const std::string& text) {
    return text + "\r\n";
}

}  // namespace norvane::testing
