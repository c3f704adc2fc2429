// Who the control server refuses, and how: API keys in the wrong place or wrong, a session
// without its CSRF token, password guessing, addresses off the access list, bodies over the
// bound, malformed and slow requests. Each refusal has its status, and the backend is never
// reached.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "control_fixture.h"
#include "wait_until.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

class SecurityTest : public ControlFixture {};

// The fixture's key in the only place the server accepts it. It ends in CRLF so it can be spliced
// into a header block.
const std::string kKeyHeader = std::string("X-Api-Key: ") + kApiKey + "\r\n";

// One row of the refusal table; `what` names the case in the SCOPED_TRACE output.
struct Refusal {
    const char* what;
    std::string request;
    int status;
    std::string error;  // the answer's "error", "" when not checked
};

TEST_F(SecurityTest, RefusedRequestsNeverReachTheBackend) {
    // A small bound, so the 5000-byte body of the last case is 904 bytes over it.
    options.maxUpload = 4096;
    StartServer();
    const PageSession session = LogIn();
    const std::string cookie = "Cookie: " + session.cookie + "\r\n";
    const std::string big(5000, 'x');
    // A key in the query or the form is refused with 401 and a pointer to the header, even though
    // it is the right key. A session cookie without a matching CSRF token gets 403, and any Origin
    // header does not help.
    const std::vector<Refusal> cases = {
        {"no key", FormRequest("/api/v1/pause", "", ""), 401, ""},
        {"no key, read", Request("GET", "/api/v1/status"), 401, ""},
        {"wrong key", FormRequest("/api/v1/pause", "X-Api-Key: 0123\r\n", ""), 403,
         "wrong API key"},
        {"key in the query", FormRequest(std::string("/api/v1/pause?apikey=") + kApiKey, "", ""),
         401, "the API key goes in the X-Api-Key header, nowhere else"},
        {"key in the form", FormRequest("/api/v1/pause", "", std::string("apikey=") + kApiKey), 401,
         "the API key goes in the X-Api-Key header, nowhere else"},
        {"key in a cookie",
         FormRequest("/api/v1/pause", std::string("Cookie: apikey=") + kApiKey + "\r\n", ""), 401,
         ""},
        {"cross-site form post: cookie, no token",
         FormRequest("/api/v1/pause", cookie + "Origin: http://evil.example\r\n", "x=1"), 403,
         "missing or wrong CSRF token"},
        {"cookie, wrong token",
         FormRequest("/api/v1/jobs/7/delete", cookie + "X-CSRF-Token: 0000\r\n", ""), 403,
         "missing or wrong CSRF token"},
        {"a made-up session", FormRequest("/api/v1/pause", "Cookie: gw_session=abcd\r\n", ""), 401,
         ""},
        {"library managers' API without key", Request("GET", "/api?mode=pause"), 401,
         "API Key Required"},
        {"library managers' API, wrong key", Request("GET", "/sabnzbd/api?mode=pause&apikey=nope"),
         403, "API Key Incorrect"},
        {"declared body over the bound", FormRequest("/api/v1/speed-limit", kKeyHeader, big), 413,
         "the request is larger than 4096 bytes"},
    };
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.what);
        HttpReply reply = Send(refusal.request);
        EXPECT_EQ(reply.status, refusal.status) << reply.body;
        // Refusals too must carry the nosniff header, not only successful answers.
        EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
        if (!refusal.error.empty()) {
            EXPECT_EQ(Json(reply)["error"], refusal.error) << reply.body;
        }
    }
    // Checked once after all the cases: none of the refused requests steered the backend.
    EXPECT_TRUE(backend.Calls().empty());
}

TEST_F(SecurityTest, ABodyOfUndeclaredLengthOverTheBoundEndsTheConnection) {
    options.maxUpload = 4096;
    StartServer();
    HttpConnection connection(server->port());
    connection.Send("POST /api/v1/speed-limit HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kKeyHeader +
                    "Content-Type: application/x-www-form-urlencoded\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n");
    // Each chunk declares hex 1000, that is 4096 bytes. The first chunk alone fills the bound, and
    // the four together would be 16384 bytes.
    const std::string chunk = "1000\r\n" + std::string(4096, '1') + "\r\n";
    try {
        for (int i = 0; i < 4; ++i) connection.Send(chunk);
    } catch (const std::exception&) {
        // The server may close before everything is sent.
    }
    // The server must close the connection within kWaitBound rather than keep reading a body that
    // has no declared end.
    EXPECT_TRUE(
        connection.EndedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)));
    EXPECT_TRUE(backend.Calls().empty());
}

TEST_F(SecurityTest, ThePageSessionSteersWithItsToken) {
    StartServer();
    HttpReply login = Send(FormRequest("/login", "", "user=admin&password=correct+horse"));
    ASSERT_EQ(login.status, 200);
    const std::string setCookie = login.headers["Set-Cookie"];
    // HttpOnly keeps the cookie from page scripts, and SameSite=Strict keeps it off cross-site
    // requests. The attributes must come last and in this order.
    EXPECT_TRUE(setCookie.ends_with("; HttpOnly; SameSite=Strict; Path=/")) << setCookie;
    // The Cookie header sends back only the name=value part before the first ';'.
    const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\n";
    const std::string token = Json(login)["csrf_token"];
    EXPECT_EQ(token.size(), 32u);

    HttpReply current = Send(Request("GET", "/api/v1/session", cookie));
    EXPECT_EQ(current.status, 200);
    // The session endpoint returns the user and the same CSRF token that login gave.
    EXPECT_EQ(Json(current), (nlohmann::json{{"user", "admin"}, {"csrf_token", token}}));
    EXPECT_EQ(Send(Request("GET", "/api/v1/status", cookie)).status, 200);
    EXPECT_EQ(
        Send(FormRequest("/api/v1/pause", cookie + "X-CSRF-Token: " + token + "\r\n", "")).status,
        200);
    // The token works as an X-CSRF-Token header or as a csrf_token form field. The pause and
    // resume calls land in that order as PauseAll(1) and PauseAll(0).
    EXPECT_EQ(Send(FormRequest("/api/v1/resume", cookie, "csrf_token=" + token)).status, 200);
    EXPECT_EQ(backend.Calls(), (std::vector<std::string>{"PauseAll(1)", "PauseAll(0)"}));

    // Logout counts as a steering call, so without the token it is refused with 403.
    EXPECT_EQ(Send(FormRequest("/logout", cookie, "")).status, 403);
    HttpReply logout = Send(FormRequest("/logout", cookie, "csrf_token=" + token));
    EXPECT_EQ(logout.status, 200);
    // Max-Age=0 has the browser drop the cookie. The server also forgets the session: the old
    // cookie gets 401 on both reads that follow.
    EXPECT_TRUE(logout.headers["Set-Cookie"].starts_with("gw_session=; Max-Age=0"));
    EXPECT_EQ(Send(Request("GET", "/api/v1/session", cookie)).status, 401);
    EXPECT_EQ(Send(Request("GET", "/api/v1/status", cookie)).status, 401);
}

// Each failure from an address makes it wait longer before its next try (1 s, doubling); a try
// within the wait is refused with 429 unchecked, even with the right password. Other
// addresses are not held up.
TEST_F(SecurityTest, GuessedPasswordsAreRefusedForAWhile) {
    StartServer();
    std::vector<int> statuses;
    for (int guess = 0; guess < 10; ++guess) {
        HttpReply reply =
            Send(FormRequest("/login", "", "user=admin&password=guess" + std::to_string(guess)));
        statuses.push_back(reply.status);
        EXPECT_TRUE(reply.headers["Set-Cookie"].empty());
        // Only the first reply's text is checked, since later guesses may land inside the wait and
        // get 429 instead.
        if (guess == 0) {
            EXPECT_EQ(Json(reply)["error"], "wrong user or password");
        }
        if (reply.status == 429) {
            EXPECT_FALSE(reply.headers["Retry-After"].empty());
        }
    }
    EXPECT_EQ(statuses[0], 401);
    // Every guess gets 401 or 429 and nothing else. Which guesses fall inside a wait depends on
    // timing, so only the total and the presence of at least one 429 are checked.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401) +
                  std::count(statuses.begin(), statuses.end(), 429),
              10);
    EXPECT_GT(std::count(statuses.begin(), statuses.end(), 429), 0);

    HttpReply right = Send(FormRequest("/login", "", "user=admin&password=correct+horse"));
    EXPECT_EQ(right.status, 429) << right.body;
    EXPECT_TRUE(right.headers["Set-Cookie"].empty());
    EXPECT_EQ(
        Send(FormRequest("/login", "", "user=root&password=correct+horse"), "127.0.0.2").status,
        401);
    LogIn("127.0.0.3");
}

TEST_F(SecurityTest, AddressesOffTheAccessListAreRefusedFirst) {
    options.accessEnabled = true;
    options.accessList = {inet_addr("127.0.0.3")};
    StartServer();
    const std::string pause = FormRequest("/api/v1/pause", kKeyHeader, "");
    for (const std::string& request :
         {pause, Request("GET", "/"), Request("GET", "/api?mode=queue")}) {
        HttpReply reply = Send(request, "127.0.0.2");
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(Json(reply)["error"], "this address is not admitted");
    }
    EXPECT_TRUE(backend.Calls().empty());
    EXPECT_EQ(Send(pause, "127.0.0.3").status, 200);
    EXPECT_EQ(Send(pause, "127.0.0.1").status, 200);
    // One backend call for each admitted send.
    EXPECT_EQ(backend.Calls().size(), 2u);
}

TEST_F(SecurityTest, MalformedRequestsAreRefused) {
    StartServer();
    // The cases are a header line without ':', a non-numeric Content-Length, a multipart body that
    // lacks its closing boundary, and a request line of control bytes. Each must be answered with
    // 400 rather than a dropped connection.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a header line without a colon",
         "POST /api/v1/pause HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kKeyHeader + "Broken\r\n\r\n"},
        {"an unreadable length", "POST /api/v1/pause HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kKeyHeader +
                                     "Content-Length: lots\r\n\r\n"},
        {"a multipart form that never ends",
         Request("POST", "/api/v1/queue", kKeyHeader,
                 "--XyZ\r\nContent-Disposition: form-data; name=\"nzbfile\"; "
                 "filename=\"a.nzb\"\r\n\r\n<nzb",
                 "multipart/form-data; boundary=XyZ")},
        {"a request line of noise", "\x01\x02\x03 nonsense\r\n\r\n"},
    };
    for (const auto& [what, request] : cases) {
        SCOPED_TRACE(what);
        HttpReply reply = Send(request);
        EXPECT_EQ(reply.status, 400) << reply.raw;
    }
    EXPECT_TRUE(backend.Calls().empty());
}

TEST_F(SecurityTest, ASlowClientHoldsOnlyItsOwnConnection) {
    StartServer();
    // This connection stops after its headers and never sends the blank line that ends them.
    HttpConnection silentHeaders(server->port());
    silentHeaders.Send("POST /api/v1/pause HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kKeyHeader);
    HttpConnection silentBody(server->port());
    // This connection sends only the first 150 bytes of a complete request, then falls silent.
    silentBody.Send(
        FormRequest("/api/v1/speed-limit", kKeyHeader, "bytes_per_second=100000").substr(0, 150));

    // While both connections stall, a third client is still answered.
    HttpReply other = Api("GET", "/api/v1/status");
    EXPECT_EQ(other.status, 200);
    // The server must close each stalled connection within kWaitBound.
    EXPECT_TRUE(silentHeaders.EndedWithin(
        std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)));
    EXPECT_TRUE(
        silentBody.EndedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)));
    // Neither partial request reached the backend.
    EXPECT_TRUE(backend.Calls().empty());
}

}  // namespace
}  // namespace gw::test
