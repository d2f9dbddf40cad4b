/*
 * Counts open connections in all and per address key, and refuses those beyond the caps. admit
 * takes a place and puts it in a Ticket; the ticket's end, or an assignment over it, calls
 * release, which gives the place back. One mutex guards the counts and the record of refusals
 * told, so the PeerAdmission must outlive its tickets.
 */
#include "server/http/peer_admission.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <utility>

namespace norvane::server::http {

namespace {

constexpr std::chrono::seconds kRefusalTellPause{60};
// Refused addresses remembered for the pause; past this many the memory starts afresh, so a
// sweep over many addresses costs a few lines of log, never unbounded memory.
constexpr std::size_t kRefusalsRemembered = 1024;

}  // namespace

std::string addressKey(const std::string& address) {
    std::array<unsigned char, 16> bytes{};
    // Text that is not IPv6, such as plain IPv4, is its own key.
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        return address;
    }
    const bool v4Mapped =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
        bytes[10] == 0xff && bytes[11] == 0xff;
    char text[INET6_ADDRSTRLEN] = {};
    if (v4Mapped) {
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
        return text;
    }
    // The last 8 bytes are the host's part; with them cleared, "::1" gives the key "::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

// The source loses its owner, so one place is given back once however often its ticket moves.
PeerAdmission::Ticket::Ticket(Ticket&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

PeerAdmission::Ticket& PeerAdmission::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        if (owner_) {
            owner_->release(key_);
        }
        owner_ = std::exchange(other.owner_, nullptr);
        key_ = std::move(other.key_);
    }
    return *this;
}

PeerAdmission::Ticket::~Ticket() {
    if (owner_) {
        owner_->release(key_);
    }
}

PeerAdmission::PeerAdmission(std::size_t maxConnections, std::size_t maxPerAddress)
    : maxConnections_(maxConnections), maxPerAddress_(maxPerAddress) {}

PeerAdmission::Verdict PeerAdmission::admit(const std::string& address, Ticket& ticket) {
    if (!allowed_.empty() && !allowed_.allows(address)) {
        return Verdict::NotAllowed;
    }
    std::string key = addressKey(address);
    std::lock_guard lock(mutex_);
    // Tested before the lookup below, which would add an entry for a new address.
    if (open_ >= maxConnections_) {
        return Verdict::ServerFull;
    }
    std::size_t& count = perAddress_[key];
    if (count >= maxPerAddress_) {
        return Verdict::AddressFull;
    }
    ++count;
    ++open_;
    // Pass an empty ticket: one that still held a place here would call release, which takes the
    // mutex already held.
    ticket = Ticket(this, std::move(key));
    return Verdict::Admitted;
}

std::size_t PeerAdmission::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t PeerAdmission::openFrom(const std::string& address) const {
    const std::string key = addressKey(address);
    std::lock_guard lock(mutex_);
    const auto found = perAddress_.find(key);
    return found == perAddress_.end() ? 0 : found->second;
}

void PeerAdmission::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = perAddress_.find(key);
    // Dropping the entry at zero keeps the map to addresses with a connection open.
    if (found != perAddress_.end() && --found->second == 0) {
        perAddress_.erase(found);
    }
    --open_;
}

bool PeerAdmission::shouldTellRefusal(const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const auto found = toldAt_.find(address);
    // A refusal kept silent does not renew the time: after one told at 0 s, another at 30 s is
    // silent and one at 60 s is told.
    if (found != toldAt_.end() && now - found->second < kRefusalTellPause) {
        return false;
    }
    if (toldAt_.size() >= kRefusalsRemembered) {
        toldAt_.clear();
    }
    toldAt_[address] = now;
    return true;
}

}  // namespace norvane::server::http
