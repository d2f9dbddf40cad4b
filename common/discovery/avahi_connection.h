#pragma once

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <functional>
#include <string>

namespace norvane::discovery {

// Receives the one-line notes of discovery: no daemon, a lost daemon, a name taken by another
// host. Called on the discovery thread.
using DiscoveryReporter = std::function<void(const std::string&)>;

// One client of the avahi daemon, served by a thread of its own. The client waits for a daemon
// that is not running yet and connects again after the daemon went away, so that discovery comes
// back by itself when avahi-daemon is started or restarted; with no system bus there is no client
// at all and discovery stays off. Everything avahi calls back runs on that thread.
class AvahiConnection {
  public:
    // Called on the discovery thread whenever the client's state changes. On
    // AVAHI_CLIENT_FAILURE and AVAHI_CLIENT_CONNECTING every object made with the client is
    // already gone or about to go with it: the handler drops its pointers to them.
    using StateHandler = std::function<void(AvahiClient*, AvahiClientState)>;

    // `purpose` names the work in the notes ("DNS-SD announcement").
    AvahiConnection(std::string purpose, StateHandler onState, DiscoveryReporter report);
    ~AvahiConnection();
    AvahiConnection(const AvahiConnection&) = delete;
    AvahiConnection& operator=(const AvahiConnection&) = delete;

    // Creates the client and starts the thread; the handler sees the first state from here on.
    void start();
    // Runs `work` while the discovery thread is held; `work` gets the client, or null when there
    // is none. Never called from the discovery thread itself.
    void withClient(const std::function<void(AvahiClient*)>& work);
    // Runs `work` while the discovery thread is held, then stops the thread and lets the client go
    // with every object made with it. Later calls do nothing.
    void stop(const std::function<void(AvahiClient*)>& work);

  private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* self);
    void onClientState(AvahiClient* client, AvahiClientState state);
    void connect();

    const std::string purpose_;
    const StateHandler onState_;
    const DiscoveryReporter report_;
    AvahiThreadedPoll* poll_;
    AvahiClient* client_ = nullptr;
    bool running_ = false;
    bool waitingReported_ = false;
};

}  // namespace norvane::discovery
