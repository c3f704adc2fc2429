/*
 * Decides each parsed control request. The library managers' API, the login and logout, and the
 * page's files are matched by path before any session check, and every /api/v1 call except
 * /api/v1/session must pass Refusal, which admits a correct X-Api-Key header or a logged-in
 * session whose writes carry its CSRF token. Login consults LoginThrottle per caller address and
 * opens sessions in SessionStore, which later requests find again through the gw_session cookie.
 * Admitted calls go on to AnswerJsonApi or AnswerSabApi with the backend and options.
 */
#include "control/control_router.h"

#include <nlohmann/json.hpp>

#include "control/json_api.h"
#include "control/json_views.h"
#include "control/page_files.h"
#include "control/password_hash.h"
#include "control/sab_api.h"

namespace gw::control {
namespace {

using nlohmann::json;

// The page runs only its own files: no inline script or style, nothing from elsewhere, and no
// framing by another site.
constexpr char kPagePolicy[] =
    "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
    "form-action 'self'";
// HttpOnly keeps the cookie from page scripts and SameSite=Strict keeps other sites' requests from
// carrying it; Logout repeats these attributes so its empty Max-Age=0 cookie replaces this one.
constexpr char kCookieAttributes[] = "; HttpOnly; SameSite=Strict; Path=/";

// Reads need no CSRF token in Refusal; HEAD is treated like GET.
bool IsRead(const ApiRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// An absent field reads as empty, which every caller here treats as missing.
std::string Field(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// A state-changing request of a session carries the session's token, in a header or the form.
bool CarriesCsrfToken(const ApiRequest& request, const Caller& caller, const Session& session) {
    // The X-CSRF-Token header wins; only when it is empty is the form's csrf_token field used.
    const std::string token =
        caller.csrfToken.empty() ? Field(request.form, "csrf_token") : caller.csrfToken;
    return SameSecret(token, session.csrfToken);
}

bool HasApiKeyField(const ApiRequest& request) {
    return request.query.contains("apikey") || request.form.contains("apikey");
}

// The page's files need no login: only the method and the path are checked.
ApiReply PageFileReply(const ApiRequest& request) {
    if (!IsRead(request)) return WrongMethodReply("GET, HEAD");
    const PageFile* file = FindPageFile(request.path);
    if (!file) return ErrorReply(404, "not found");
    ApiReply reply;
    reply.contentType = file->contentType;
    reply.body = file->body;
    reply.headers.emplace_back("Cache-Control", "no-cache");
    // The policy goes only on HTML replies, the documents a browser applies it to.
    if (file->contentType.starts_with("text/html"))
        reply.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    return reply;
}

// Refusals of the library managers' API are JSON with a false status, not in ErrorReply's form.
ApiReply LibraryManagerRefusal(int status, const char* text) {
    return JsonReply(status, {{"status", false}, {"error", text}});
}

}  // namespace

ControlRouter::ControlRouter(const ControlOptions& options, ControlBackend& backend)
    : options_(options), backend_(backend), access_(options.accessEnabled, options.accessList) {}

RoutedReply ControlRouter::Answer(const ApiRequest& request, const Caller& caller) {
    const std::string& path = request.path;
    // Matched before any /api/v1 rule, so these paths take their key from the query or the form.
    if (path == "/api" || path == "/sabnzbd/api") return {LibraryManagerApi(request)};
    if (path == "/login")
        return {request.method == "POST" ? Login(request, caller) : WrongMethodReply("POST")};
    if (path == "/logout")
        return {request.method == "POST" ? Logout(request, caller) : WrongMethodReply("POST")};
    // Every path outside /api/v1 is looked up as a page file.
    if (path != "/api/v1" && !path.starts_with("/api/v1/")) return {PageFileReply(request)};
    // Inside /api/v1 an apikey field is refused with 401 even when its value is right.
    if (HasApiKeyField(request))
        return {ErrorReply(401, "the API key goes in the X-Api-Key header, nowhere else")};
    // Answered before Refusal: CurrentSession does its own session check, so a caller with only
    // the API key gets 401.
    if (path == "/api/v1/session")
        return {IsRead(request) ? CurrentSession(caller) : WrongMethodReply("GET")};
    if (auto refusal = Refusal(request, caller)) return {std::move(*refusal)};
    if (path == "/api/v1/events") {
        if (!IsRead(request)) return {WrongMethodReply("GET")};
        // An empty reply with eventStream set; the server streams the events instead.
        return {ApiReply(), true};
    }
    return {AnswerJsonApi(request, backend_, options_)};
}

std::optional<ApiReply> ControlRouter::Refusal(const ApiRequest& request, const Caller& caller) {
    // A present X-Api-Key header decides alone, even beside a session cookie; with no key
    // configured every such call gets 403, and a right key needs no CSRF token.
    if (caller.apiKey) {
        if (options_.apiKey.empty() || !SameSecret(*caller.apiKey, options_.apiKey))
            return ErrorReply(403, "wrong API key");
        return {};
    }
    auto session = sessions_.Find(caller.sessionId);
    if (!session) return ErrorReply(401, "log in, or give the API key in the X-Api-Key header");
    if (IsRead(request)) return {};
    if (!CarriesCsrfToken(request, caller, *session))
        return ErrorReply(403, "missing or wrong CSRF token");
    return {};
}

ApiReply ControlRouter::Login(const ApiRequest& request, const Caller& caller) {
    auto wait = throttle_.WaitLeft(caller.address);
    if (wait > wait.zero()) {
        // Rounded up, so 1.2 s left is reported as 2 s in the text and in Retry-After.
        auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
        ApiReply reply = ErrorReply(
            429, "too many failed logins: try again in " + std::to_string(seconds) + " s");
        reply.headers.emplace_back("Retry-After", std::to_string(seconds));
        return reply;
    }
    const std::string user = Field(request.form, "user");
    // The password is checked even for a wrong user, so that timing does not tell users apart.
    const bool passwordMatches =
        PasswordMatches(Field(request.form, "password"), options_.loginHash);
    // An empty configured user makes every login fail and count against the address.
    const bool userMatches = !options_.loginUser.empty() && SameSecret(user, options_.loginUser);
    if (!passwordMatches || !userMatches) {
        throttle_.Failed(caller.address);
        return ErrorReply(401, "wrong user or password");
    }
    // Clears the address's failed logins in the throttle.
    throttle_.Succeeded(caller.address);
    auto session = sessions_.Open(user);
    if (!session) return ErrorReply(500, "no random numbers for a session");
    // The token goes in the body for the page to send back in X-CSRF-Token; the session id travels
    // only in the cookie.
    ApiReply reply = JsonReply(200, {{"csrf_token", session->csrfToken}});
    reply.headers.emplace_back("Set-Cookie",
                               std::string(kSessionCookie) + "=" + session->id + kCookieAttributes);
    return reply;
}

ApiReply ControlRouter::Logout(const ApiRequest& request, const Caller& caller) {
    // Without a session the cookie is still cleared and 200 returned; with one, the CSRF token
    // must match before the session is closed.
    if (auto session = sessions_.Find(caller.sessionId)) {
        if (!CarriesCsrfToken(request, caller, *session))
            return ErrorReply(403, "missing or wrong CSRF token");
        sessions_.Close(session->id);
    }
    ApiReply reply = JsonReply(200, {{"ok", true}});
    reply.headers.emplace_back("Set-Cookie",
                               std::string(kSessionCookie) + "=; Max-Age=0" + kCookieAttributes);
    return reply;
}

ApiReply ControlRouter::CurrentSession(const Caller& caller) {
    auto session = sessions_.Find(caller.sessionId);
    if (!session) return ErrorReply(401, "not logged in");
    // Returns the token again, so a reloaded page can go on with its session.
    return JsonReply(200, {{"user", session->user}, {"csrf_token", session->csrfToken}});
}

ApiReply ControlRouter::LibraryManagerApi(const ApiRequest& request) {
    // The query is tried first, then the form; an empty value counts as absent.
    std::string key = Field(request.query, "apikey");
    if (key.empty()) key = Field(request.form, "apikey");
    if (key.empty()) return LibraryManagerRefusal(401, "API Key Required");
    if (options_.apiKey.empty() || !SameSecret(key, options_.apiKey))
        return LibraryManagerRefusal(403, "API Key Incorrect");
    return AnswerSabApi(request, backend_, options_);
}

}  // namespace gw::control
