// Decides every request of the control server once it has been read: who may ask (the access
// list, the API key, the page's session and its CSRF token, the library managers' key) and
// which answer it gets (the page's files, the login, the JSON API, the library managers' API).
// It knows nothing of HTTP's transport; the server hands it parsed requests.
//
// Any thread may call every member; the backend and the options outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/api_request.h"
#include "control/control_backend.h"
#include "control/control_options.h"
#include "control/login_throttle.h"
#include "control/session_store.h"
#include "web/access_list.h"

namespace gw::control {

inline constexpr char kSessionCookie[] = "gw_session";

// Who sent a request, from its connection and headers.
struct Caller {
    std::uint32_t address = 0;          // IPv4, network byte order
    std::optional<std::string> apiKey;  // header X-Api-Key
    std::string sessionId;              // cookie gw_session
    std::string csrfToken;              // header X-CSRF-Token
};

struct RoutedReply {
    ApiReply reply;
    bool eventStream = false;  // admitted to /api/v1/events: the server streams instead
};

class ControlRouter {
  public:
    ControlRouter(const ControlOptions& options, ControlBackend& backend);

    bool Admits(std::uint32_t address) const { return access_.Admits(address); }
    RoutedReply Answer(const ApiRequest& request, const Caller& caller);

  private:
    ApiReply Login(const ApiRequest& request, const Caller& caller);
    ApiReply Logout(const ApiRequest& request, const Caller& caller);
    ApiReply CurrentSession(const Caller& caller);
    ApiReply LibraryManagerApi(const ApiRequest& request);
    // The refusal of a JSON API request, or none when it may go on.
    std::optional<ApiReply> Refusal(const ApiRequest& request, const Caller& caller);

    const ControlOptions options_;
    ControlBackend& backend_;
    const web::AccessList access_;
    SessionStore sessions_;
    LoginThrottle throttle_;
};

}  // namespace gw::control
