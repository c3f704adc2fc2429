// Kept client sessions and their use. OpenSSL leaves keeping a client's sessions to the
// application; a TLS 1.3 ticket is taken out when used, since a server accepts each one once.
#include "sockets/tls_resumption.h"

#include <ctime>

namespace wirelib {
namespace {

int ResumptionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Past the session's own time-out or the lifetime the server gave its ticket (a clock set back
// counts as expired too), or spoilt by a TLS error on a connection that used it.
bool Unusable(const SSL_SESSION* session, std::time_t now) {
    const long age = static_cast<long>(now) - SSL_SESSION_get_time(session);
    const unsigned long lifetime = SSL_SESSION_get_ticket_lifetime_hint(session);
    return age < 0 || age >= SSL_SESSION_get_timeout(session) ||
           (lifetime != 0 && static_cast<unsigned long>(age) >= lifetime) ||
           SSL_SESSION_is_resumable(session) != 1;
}

void FreeUnusable(std::deque<SSL_SESSION*>& sessions) {
    const std::time_t now = std::time(nullptr);
    std::erase_if(sessions, [now](SSL_SESSION* session) {
        if (!Unusable(session, now)) return false;
        SSL_SESSION_free(session);
        return true;
    });
}

void FreeAll(const std::deque<SSL_SESSION*>& sessions) {
    for (SSL_SESSION* session : sessions) SSL_SESSION_free(session);
}

}  // namespace

TlsSessionStore::~TlsSessionStore() {
    gw::MutexLock lock(mutex_);
    for (const auto& [key, sessions] : by_key_) FreeAll(sessions);
}

void TlsSessionStore::Keep(const TlsSessionKey& key, SSL_SESSION* session) {
    if (SSL_SESSION_is_resumable(session) != 1) {
        SSL_SESSION_free(session);
        return;
    }
    gw::MutexLock lock(mutex_);
    std::deque<SSL_SESSION*>& sessions = by_key_[key];
    FreeUnusable(sessions);
    sessions.push_back(session);
    if (sessions.size() > kMaxPerKey) {
        SSL_SESSION_free(sessions.front());
        sessions.pop_front();
    }
}

SSL_SESSION* TlsSessionStore::Take(const TlsSessionKey& key) {
    gw::MutexLock lock(mutex_);
    const auto found = by_key_.find(key);
    if (found == by_key_.end()) return nullptr;
    std::deque<SSL_SESSION*>& sessions = found->second;
    FreeUnusable(sessions);
    SSL_SESSION* newest = nullptr;
    if (!sessions.empty()) {
        newest = sessions.back();
        sessions.pop_back();
    }
    if (sessions.empty()) by_key_.erase(found);
    return newest;
}

void TlsSessionStore::Drop(const TlsSessionKey& key) {
    gw::MutexLock lock(mutex_);
    const auto found = by_key_.find(key);
    if (found == by_key_.end()) return;
    FreeAll(found->second);
    by_key_.erase(found);
}

void ReportIssuedSessions(SSL_CTX* context) {
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, Resumption::KeepIssued);
}

Resumption::Resumption(std::weak_ptr<TlsSessionStore> store, TlsSessionKey key)
    : store_(std::move(store)), key_(std::move(key)) {}

void Resumption::Offer(SSL* ssl) {
    SSL_set_ex_data(ssl, ResumptionIndex(), this);
    const std::shared_ptr<TlsSessionStore> store = store_.lock();
    SSL_SESSION* kept = store ? store->Take(key_) : nullptr;
    if (kept == nullptr) return;
    SSL_set_session(ssl, kept);  // holds a reference of its own
    SSL_SESSION_free(kept);
    // The session brings the result of its own certificate check (an issuer error where a pin
    // accepted the certificate), which a handshake that fails before any check would report.
    SSL_set_verify_result(ssl, X509_V_OK);
}

void Resumption::Handshaken(SSL* ssl, bool succeeded) {
    const std::shared_ptr<TlsSessionStore> store = store_.lock();
    if (!store) return;
    if (!succeeded)
        store->Drop(key_);
    else if (SSL_session_reused(ssl) == 1 && SSL_version(ssl) < TLS1_3_VERSION)
        store->Keep(key_, SSL_get1_session(ssl));
}

void Resumption::Ended(SSL* ssl) {
    SSL_set_quiet_shutdown(ssl, 1);
    SSL_shutdown(ssl);  // sends nothing now: it only marks the session as ended in order
}

// Called by OpenSSL for each session a server issues: 1 when the store took it, 0 to have
// OpenSSL free it (a connection that keeps nothing, or a store that has gone).
int Resumption::KeepIssued(SSL* ssl, SSL_SESSION* session) {
    const auto* resumption =
        static_cast<const Resumption*>(SSL_get_ex_data(ssl, ResumptionIndex()));
    const std::shared_ptr<TlsSessionStore> store =
        resumption != nullptr ? resumption->store_.lock() : nullptr;
    if (!store) return 0;
    store->Keep(resumption->key_, session);
    return 1;
}

}  // namespace wirelib
