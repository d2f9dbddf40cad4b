#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "common/address_allow_list.h"

namespace norvane::server::http {

// Decides at accept, from the peer's address alone, whether a connection is served: the allow
// list first, then the caps on connections in all and per address. An admitted connection holds
// a ticket whose end gives its place back.
class PeerAdmission {
  public:
    enum class Verdict { Admitted, NotAllowed, ServerFull, AddressFull };

    class Ticket {
      public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();
        explicit operator bool() const { return owner_ != nullptr; }

      private:
        friend class PeerAdmission;
        Ticket(PeerAdmission* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        PeerAdmission* owner_ = nullptr;
        std::string key_;
    };

    PeerAdmission(std::size_t maxConnections, std::size_t maxPerAddress);

    // Until restricted otherwise, only peers of the local network are admitted; an empty list
    // admits every address. Set before the first admit.
    void restrict(AddressAllowList allowed) { allowed_ = std::move(allowed); }
    // `address` as text; an IPv4-mapped IPv6 address counts as the IPv4 address it stands for.
    Verdict admit(const std::string& address, Ticket& ticket);
    std::size_t open() const;
    std::size_t openFrom(const std::string& address) const;

    // Whether a refusal of `address` is worth telling: once a minute per address, with a bounded
    // memory of addresses told.
    bool shouldTellRefusal(const std::string& address);

  private:
    void release(const std::string& key);

    const std::size_t maxConnections_;
    const std::size_t maxPerAddress_;
    AddressAllowList allowed_ = AddressAllowList::localNetworks();

    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> perAddress_;
    std::map<std::string, std::chrono::steady_clock::time_point> toldAt_;
};

// The key one address counts under: IPv4 as it is, IPv6 by its /64 network.
std::string addressKey(const std::string& address);

}  // namespace norvane::server::http
