#include "common/discovery/avahi_connection.h"

#include <avahi-common/error.h>

#include <stdexcept>

namespace norvane::discovery {

AvahiConnection::AvahiConnection(std::string purpose, StateHandler onState,
                                 DiscoveryReporter report)
    : purpose_(std::move(purpose)),
      onState_(std::move(onState)),
      report_(std::move(report)),
      poll_(avahi_threaded_poll_new()) {
    if (poll_ == nullptr) {
        throw std::bad_alloc();
    }
}

AvahiConnection::~AvahiConnection() {
    stop([](AvahiClient*) {});
    avahi_threaded_poll_free(poll_);
}

void AvahiConnection::start() {
    connect();
    if (client_ == nullptr) {
        return;
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
        avahi_client_free(client_);
        client_ = nullptr;
        report_("No " + purpose_ + ": its thread could not start");
        return;
    }
    running_ = true;
}

void AvahiConnection::connect() {
    int error = 0;
    // The state callback runs inside avahi_client_new already, before client_ is set; it works
    // on the client it is given.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                               &AvahiConnection::clientCallback, this, &error);
    if (client_ == nullptr) {
        report_("No " + purpose_ + ": " + avahi_strerror(error));
    }
}

void AvahiConnection::clientCallback(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<AvahiConnection*>(self)->onClientState(client, state);
}

void AvahiConnection::onClientState(AvahiClient* client, AvahiClientState state) {
    if (state == AVAHI_CLIENT_CONNECTING) {
        if (!waitingReported_) {
            waitingReported_ = true;
            report_(purpose_ + " waits for avahi-daemon, which is not running");
        }
    } else if (state == AVAHI_CLIENT_S_RUNNING) {
        waitingReported_ = false;
    }
    onState_(client, state);
    if (state != AVAHI_CLIENT_FAILURE) {
        return;
    }
    const int error = avahi_client_errno(client);
    avahi_client_free(client);
    client_ = nullptr;
    if (error == AVAHI_ERR_DISCONNECTED) {
        // The daemon stopped or restarted: wait for it again.
        connect();
    } else {
        report_(purpose_ + " stopped: " + avahi_strerror(error));
    }
}

void AvahiConnection::withClient(const std::function<void(AvahiClient*)>& work) {
    if (!running_) {
        work(client_);
        return;
    }
    avahi_threaded_poll_lock(poll_);
    try {
        work(client_);
    } catch (...) {
        avahi_threaded_poll_unlock(poll_);
        throw;
    }
    avahi_threaded_poll_unlock(poll_);
}

void AvahiConnection::stop(const std::function<void(AvahiClient*)>& work) {
    if (running_) {
        withClient(work);
        avahi_threaded_poll_stop(poll_);
        running_ = false;
    }
    if (client_ != nullptr) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
}

}  // namespace norvane::discovery
