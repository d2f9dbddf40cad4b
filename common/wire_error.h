#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace norvane {

// The failures of a connection. Each ends the connection in service; callers that must tell them
// apart (the client's messages, for one) catch the specific kind.
class WireError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The peer closed the connection before the expected bytes arrived.
class PeerClosedError : public WireError {
  public:
    PeerClosedError() : WireError("Connection closed by the peer") {}
};

// The operating system reported an error on the socket.
class SocketError : public WireError {
  public:
    explicit SocketError(std::error_code code)
        : WireError("Socket error " + std::to_string(code.value()) + ": " + code.message()),
          code_(code) {}
    std::error_code code() const { return code_; }

  private:
    std::error_code code_;
};

// The peer broke a limit of the protocol, such as an over-long wire line.
class ProtocolLimitError : public WireError {
  public:
    using WireError::WireError;
};

// A local file that an exchange needs could not be read (a raw file that does not exist).
class LocalFileError : public WireError {
  public:
    using WireError::WireError;
};

// A local file that received bytes go into could not be written (a full disk).
class LocalFileWriteError : public LocalFileError {
  public:
    explicit LocalFileWriteError(std::error_code code)
        : LocalFileError("Cannot write a received file: " + code.message()), code_(code) {}
    std::error_code code() const { return code_; }

  private:
    std::error_code code_;
};

}  // namespace norvane
