/*
 * Turns host names, dotted addresses, service names and peer sockets into SockAddress values, and
 * converts them to and from sockaddr structures. The name constructors share Address: the
 * process-wide cache first, then the dotted form, then getaddrinfo, keeping at most kMaxAddresses
 * results and caching them. Port and addresses are stored in network byte order. The accessors
 * convert with ntohs and ntohl and treat an index outside 0..kMaxAddresses-1 as address 0 or as no
 * change.
 */
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "platform/win_errors.h"
#include "sockets/host_cache.h"
#include "sockets/sockets.h"
#include "sockets/system_calls.h"

namespace {

bool InRange(int i) {
    return i >= 0 && i < SockAddress::kMaxAddresses;
}

// Room for the services database lines getservbyname_r parses.
constexpr size_t kServiceBufferSize = 1024;

}  // namespace

SockAddress::SockAddress(const char* host, unsigned short port, int family) {
    Address(host, port, family);
}

// getservbyname_r can return 0 and still leave found null when no entry matches, so both cases
// throw. s_port is in network order, and ntohs undoes it because Address applies htons again.
SockAddress::SockAddress(const char* host, const char* service, const char* protocol) {
    servent entry{};
    servent* found = nullptr;
    char buffer[kServiceBufferSize];
    if (service == nullptr ||
        getservbyname_r(service, protocol, &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        throw gw::WSANO_DATA;
    }
    Address(host, ntohs(static_cast<uint16_t>(found->s_port)), AF_INET);
}

SockAddress::SockAddress(uint32_t ip, unsigned short port, int family)
    : port_(htons(port)), family_(static_cast<uint16_t>(family)), count_(1) {
    addresses_[0] = htonl(ip);
}

// If getpeername fails, the result has family 0, port 0 and address 0, yet still one entry.
SockAddress::SockAddress(unsigned int handle) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(wirelib::DescriptorOf(handle), reinterpret_cast<sockaddr*>(&peer), &length) !=
        0) {
        peer = sockaddr_in{};  // the peer is unknown; an all-zero address results
    }
    family_ = peer.sin_family;
    port_ = peer.sin_port;
    addresses_[0] = peer.sin_addr.s_addr;
    count_ = 1;
}

// Only this object's count is tested, so an empty left side equals any right side. Family and
// entries after the first are not compared.
int SockAddress::operator==(const SockAddress& other) const {
    if (count_ == 0) return 1;
    return port_ == other.port_ && addresses_[0] == other.addresses_[0] ? 1 : 0;
}

sockaddr SockAddress::Addr(int i) const {
    sockaddr_in in = SockAddr(i);
    sockaddr out{};
    // On Linux sockaddr_in and sockaddr are both 16 bytes, so the copy fills out exactly.
    std::memcpy(&out, &in, sizeof in);
    return out;
}

sockaddr_in SockAddress::SockAddr(int i) const {
    sockaddr_in out{};
    out.sin_family = family_;
    out.sin_port = port_;
    // An index out of range still gives family and port, with address 0.0.0.0.
    out.sin_addr.s_addr = InRange(i) ? addresses_[i] : 0;
    return out;
}

// Family is forced to AF_INET, and count_ is left as it was even when i is beyond it.
void SockAddress::SockAddr(const sockaddr_in& a, int i) {
    family_ = AF_INET;
    port_ = a.sin_port;
    if (InRange(i)) addresses_[i] = a.sin_addr.s_addr;
}

unsigned short SockAddress::port() const {
    return ntohs(port_);
}

void SockAddress::port(unsigned short port) {
    port_ = htons(port);
}

uint32_t SockAddress::ip(int i) const {
    return InRange(i) ? ntohl(addresses_[i]) : 0;
}

void SockAddress::ip(uint32_t ip, int i) {
    if (InRange(i)) addresses_[i] = htonl(ip);
}

int SockAddress::CachedNameCount() {
    return wirelib::CachedHostCount();
}

void SockAddress::Address(const char* host, unsigned short port, int family) {
    if (host == nullptr) throw BadName();
    // A cache hit fills family, count and addresses, but the port comes from this call.
    if (wirelib::FindCachedHost(host, *this)) {
        port_ = htons(port);
        return;
    }
    family_ = static_cast<uint16_t>(family);
    port_ = htons(port);
    count_ = 0;
    // inet_addr, not inet_pton: the short dotted forms ("127.1") are addresses too.
    in_addr_t dotted = inet_addr(host);
    if (dotted != INADDR_NONE) {
        addresses_[0] = dotted;
        count_ = 1;
        return;
    }
    wirelib::BeforeNameLookup(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one result per address
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0) throw BadName();
    family_ = AF_INET;
    // Results beyond kMaxAddresses are ignored: a host with five addresses keeps its first three.
    for (addrinfo* r = results; r != nullptr && count_ < kMaxAddresses; r = r->ai_next) {
        addresses_[count_++] = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(results);
    // Reached only after getaddrinfo succeeded; a failed lookup throws before anything is cached.
    wirelib::CacheHost(host, *this);
}
