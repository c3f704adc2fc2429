#include "control/session_store.h"

#include <algorithm>

#include "control/password_hash.h"

namespace gw::control {

std::optional<Session> SessionStore::Open(const std::string& user, Clock::time_point now) {
    // As random as an API key: 128 bits from OpenSSL's generator each.
    Session session{NewApiKey(), user, NewApiKey()};
    if (session.id.empty() || session.csrfToken.empty()) return {};
    MutexLock lock(mutex_);
    ForgetExpired(now);
    entries_.push_back({session, now});
    return session;
}

std::optional<Session> SessionStore::Find(std::string_view id, Clock::time_point now) {
    if (id.empty()) return {};
    MutexLock lock(mutex_);
    ForgetExpired(now);
    // Every entry is compared, in constant time, so that timing tells nothing of the ids.
    Entry* found = nullptr;
    for (Entry& entry : entries_) {
        if (SameSecret(entry.session.id, id)) found = &entry;
    }
    if (!found) return {};
    found->lastUsed = now;
    return found->session;
}

void SessionStore::Close(std::string_view id) {
    MutexLock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return SameSecret(entry.session.id, id); });
}

void SessionStore::ForgetExpired(Clock::time_point now) {
    std::erase_if(entries_,
                  [&](const Entry& entry) { return now - entry.lastUsed >= kSessionIdleLimit; });
}

}  // namespace gw::control
