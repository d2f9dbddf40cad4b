#include "common/tcp_listener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor{context};
    asio::steady_timer retry{context};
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

void TcpListener::start(std::uint16_t port) {
    if (active()) {
        return;
    }
    auto acceptor = std::make_shared<Acceptor>();
    try {
        openAndBind(acceptor->acceptor, port);
    } catch (const std::system_error& error) {
        throw ListenError(std::string("Could not bind socket. ") + error.what());
    }
    port_ = acceptor->acceptor.local_endpoint().port();
    acceptor_ = std::move(acceptor);
    {
        const std::lock_guard lock(slot_->mutex);
        slot_->stopping = false;
    }

    auto acceptNext = std::make_shared<std::function<void()>>();
    *acceptNext = [this, acceptNext] {
        acceptor_->acceptor.async_accept(
            [this, acceptNext](std::error_code error, asio::ip::tcp::socket socket) {
                if (error == asio::error::operation_aborted) {
                    return;
                }
                if (error) {
                    // Out of descriptors or a similar passing fault: try again a moment later.
                    acceptor_->retry.expires_after(std::chrono::milliseconds(50));
                    acceptor_->retry.async_wait([acceptNext](std::error_code) { (*acceptNext)(); });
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
                        (*acceptNext)();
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
                (*acceptNext)();
            });
    };
    (*acceptNext)();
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
        std::error_code ignored;
        acceptor_->acceptor.close(ignored);
        acceptor_->retry.cancel();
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
