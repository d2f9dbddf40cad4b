#include "common/tcp_listener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "common/caught_fault.h"
#include "common/tcp_socket.h"

namespace norvane {

// The one connection slot, as the accepting thread, the worker and stop() see it.
struct TcpListener::Slot {
    std::mutex mutex;
    std::condition_variable changed;
    bool serving = false;
    // Set without the lock: the stream reports its close while holding its own lock, which
    // stop() takes after this one to cut the connection.
    std::atomic<bool> ending{false};
    bool graceGiven = false;
    bool stopping = false;
    TcpStream* current = nullptr;
};

struct TcpListener::Acceptor {
    // One socket per address listened on, each with the timer of its own accept retries.
    struct Socket {
        explicit Socket(asio::io_context& context) : acceptor(context), retry(context) {}
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retry;
    };

    asio::io_context context;
    // A list: the accept loops hold on to their socket while others are added.
    std::list<Socket> sockets;
};

namespace {

void openAndBind(asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
    std::error_code error;
    // One dual-stack socket takes IPv4 and IPv6; without IPv6 support, IPv4 alone.
    acceptor.open(asio::ip::tcp::v6(), error);
    if (!error) {
        acceptor.set_option(asio::ip::v6_only(false), error);
    }
    asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
    if (error) {
        std::error_code ignored;
        acceptor.close(ignored);
        acceptor.open(asio::ip::tcp::v4());
        endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
    }
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint, error);
    if (error == asio::error::address_in_use) {
        throw ListenError("Could not bind socket. Address and port are already in use.");
    }
    if (error) {
        throw ListenError("Could not bind socket. " + error.message());
    }
    acceptor.listen(asio::socket_base::max_listen_connections);
}

// One address the administrator chose; an IPv6 one takes IPv6 only, so that "::" and "0.0.0.0"
// can be given together.
void openAndBind(asio::ip::tcp::acceptor& acceptor, const std::string& address,
                 std::uint16_t port) {
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
    if (!error) {
        acceptor.open(endpoint.protocol(), error);
    }
    if (!error && endpoint.address().is_v6()) {
        acceptor.set_option(asio::ip::v6_only(true), error);
    }
    if (!error) {
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw ListenError("Could not bind socket on " + address + " port " + std::to_string(port) +
                          ". " + error.message());
    }
}

// An IPv4 client on the dual-stack socket is named by its IPv4 address, as people know it.
std::string peerText(const asio::ip::tcp::endpoint& peer) {
    const auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

}  // namespace

TcpListener::TcpListener(Handler handler, std::chrono::milliseconds endStepsWait,
                         std::chrono::milliseconds endOfServiceGrace)
    : handler_(std::move(handler)),
      endStepsWait_(endStepsWait),
      endOfServiceGrace_(endOfServiceGrace),
      slot_(std::make_shared<Slot>()) {}

TcpListener::~TcpListener() {
    stop();
}

void TcpListener::restrictPeers(AddressAllowList allowed, RefusalObserver onRefused) {
    allowed_ = std::move(allowed);
    onRefused_ = std::move(onRefused);
}

void TcpListener::start(std::uint16_t port, const std::vector<std::string>& addresses) {
    if (active()) {
        return;
    }
    auto acceptor = std::make_shared<Acceptor>();
    try {
        if (addresses.empty()) {
            openAndBind(acceptor->sockets.emplace_back(acceptor->context).acceptor, port);
        }
        for (const std::string& address : addresses) {
            auto& socket = acceptor->sockets.emplace_back(acceptor->context).acceptor;
            openAndBind(socket, address, port);
            // Port 0: the first address picks the port, the others take the same.
            port = socket.local_endpoint().port();
        }
    } catch (const std::system_error& error) {
        throw ListenError(std::string("Could not bind socket. ") + error.what());
    }
    port_ = acceptor->sockets.front().acceptor.local_endpoint().port();
    acceptor_ = std::move(acceptor);
    {
        const std::lock_guard lock(slot_->mutex);
        slot_->stopping = false;
    }

    using AcceptLoop = std::function<void(Acceptor::Socket&)>;
    auto acceptNext = std::make_shared<AcceptLoop>();
    *acceptNext = [this, acceptNext](Acceptor::Socket& listening) {
        listening.acceptor.async_accept(
            [this, acceptNext, &listening](std::error_code error, asio::ip::tcp::socket socket) {
                // Closed by stop: also after a retry that the stop's cancel did not catch.
                if (error == asio::error::operation_aborted || !listening.acceptor.is_open()) {
                    return;
                }
                if (error) {
                    // Out of descriptors or a similar passing fault: try again a moment later.
                    listening.retry.expires_after(std::chrono::milliseconds(50));
                    listening.retry.async_wait(
                        [acceptNext, &listening](std::error_code) { (*acceptNext)(listening); });
                    return;
                }
                if (!allowed_.empty()) {
                    std::error_code unknownPeer;
                    const auto peer = socket.remote_endpoint(unknownPeer);
                    const std::string address = unknownPeer ? std::string() : peerText(peer);
                    if (!allowed_.allows(address)) {
                        std::error_code ignored;
                        socket.close(ignored);
                        if (onRefused_) {
                            onRefused_(address);
                        }
                        (*acceptNext)(listening);
                        return;
                    }
                }
                if (!admit()) {
                    std::error_code ignored;
                    socket.close(ignored);
                } else {
                    serve(std::make_unique<TcpStream>(
                        std::make_unique<detail::TcpSocket>(std::move(socket))));
                }
                (*acceptNext)(listening);
            });
    };
    for (auto& listening : acceptor_->sockets) {
        (*acceptNext)(listening);
    }
    accepting_ = std::thread([this, acceptNext]() mutable {
        acceptor_->context.run();
        *acceptNext = nullptr;
    });
}

bool TcpListener::admit() {
    Slot& slot = *slot_;
    std::unique_lock lock(slot.mutex);
    if (slot.serving && !slot.ending && !slot.graceGiven) {
        slot.graceGiven = true;
        slot.changed.wait_for(lock, endOfServiceGrace_,
                              [&slot] { return !slot.serving || slot.ending || slot.stopping; });
    }
    if (slot.serving && slot.ending) {
        slot.changed.wait_for(lock, endStepsWait_,
                              [&slot] { return !slot.serving || slot.stopping; });
    }
    if (slot.serving || slot.stopping) {
        return false;
    }
    // The previous handler has returned, so this join does not wait; handlers never overlap.
    if (worker_.joinable()) {
        worker_.join();
    }
    slot.serving = true;
    slot.ending = false;
    slot.graceGiven = false;
    return true;
}

void TcpListener::serve(std::unique_ptr<TcpStream> stream) {
    // A waiter that misses the wake-up (the flag is set without the lock) still sees the flag
    // when its bounded wait is over.
    const auto serviceEnded = [slot = slot_] {
        slot->ending = true;
        slot->changed.notify_all();
    };
    stream->onEndOfService(serviceEnded);
    stream->onClose(serviceEnded);
    {
        const std::lock_guard lock(slot_->mutex);
        slot_->current = stream.get();
    }
    worker_ = std::thread([slot = slot_, handler = handler_, acceptor = acceptor_,
                           stream = std::move(stream)]() mutable {
        try {
            handler(*stream);
        } catch (...) {
            // The handler runs its own end-of-connection steps; nothing may take the server down.
            reportCaughtFault("connection handler failed");
        }
        {
            const std::lock_guard lock(slot->mutex);
            slot->current = nullptr;
        }
        // Closed and gone before the acceptor's I/O context, which the socket needs, may go.
        stream.reset();
        {
            const std::lock_guard lock(slot->mutex);
            slot->serving = false;
        }
        slot->changed.notify_all();
    });
}

bool TcpListener::stop(std::optional<std::chrono::milliseconds> deadline) {
    if (!active()) {
        return true;
    }
    Slot& slot = *slot_;
    {
        const std::lock_guard lock(slot.mutex);
        slot.stopping = true;
    }
    slot.changed.notify_all();
    asio::post(acceptor_->context, [this] {
        for (auto& listening : acceptor_->sockets) {
            std::error_code ignored;
            listening.acceptor.close(ignored);
            listening.retry.cancel();
        }
    });
    accepting_.join();
    std::unique_lock lock(slot.mutex);
    if (slot.current != nullptr) {
        slot.current->interrupt();
    }
    const auto handlerReturned = [&slot] { return !slot.serving; };
    if (deadline) {
        slot.changed.wait_for(lock, *deadline, handlerReturned);
    } else {
        slot.changed.wait(lock, handlerReturned);
    }
    if (!handlerReturned()) {
        worker_.detach();
        return false;
    }
    lock.unlock();
    if (worker_.joinable()) {
        worker_.join();
    }
    acceptor_.reset();
    return true;
}

}  // namespace norvane
