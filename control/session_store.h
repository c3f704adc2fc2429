// The page's login sessions, in memory: a random id for the cookie, a random token that every
// state-changing request of the session must carry (so another site cannot post in its name),
// and an end after some idle hours. A restart logs everyone out.
//
// Any thread may call every member.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread_annotations.h"

namespace gw::control {

inline constexpr std::chrono::hours kSessionIdleLimit{8};

struct Session {
    std::string id;  // the cookie's value
    std::string user;
    std::string csrfToken;
};

class SessionStore {
  public:
    using Clock = std::chrono::steady_clock;

    // None when the random source failed.
    std::optional<Session> Open(const std::string& user, Clock::time_point now = Clock::now());
    // The session with this id, its idle time starting again; none for an unknown or expired id.
    std::optional<Session> Find(std::string_view id, Clock::time_point now = Clock::now());
    void Close(std::string_view id);

  private:
    struct Entry {
        Session session;
        Clock::time_point lastUsed;
    };
    void ForgetExpired(Clock::time_point now) REQUIRES(mutex_);

    Mutex mutex_;
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace gw::control
