// A control server on a free loopback port in front of a RecordingBackend, and the requests the
// tests send it: raw HTTP over plain sockets, one connection per request.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "control/control_server.h"
#include "control/password_hash.h"
#include "http_client.h"
#include "recording_backend.h"

namespace gw::test {

inline constexpr char kApiKey[] = "0123456789abcdef0123456789abcdef";
inline constexpr char kUser[] = "admin";
inline constexpr char kPassword[] = "correct horse";

// A page session: the cookie header's value and the session's CSRF token.
struct PageSession {
    std::string cookie;
    std::string csrfToken;
};

class ControlFixture : public ::testing::Test {
  protected:
    ControlFixture() {
        options.port = 0;
        options.apiKey = kApiKey;
        options.loginUser = kUser;
        options.loginHash = StoredHash();
        options.version = "1.0";
    }

    void StartServer() {
        auto started = control::ControlServer::Start(options, backend);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    // "METHOD target HTTP/1.1" with Host, the extra header lines, and a body when given.
    static std::string Request(const std::string& method, const std::string& target,
                               const std::string& headers = "", const std::string& body = "",
                               const std::string& contentType = "") {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                              "Connection: close\r\n";
        if (!contentType.empty()) request += "Content-Type: " + contentType + "\r\n";
        if (!body.empty() || method == "POST")
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return request + "\r\n" + body;
    }
    static std::string FormRequest(const std::string& target, const std::string& headers,
                                   const std::string& form) {
        return Request("POST", target, headers, form, "application/x-www-form-urlencoded");
    }

    HttpReply Send(const std::string& request, const char* source = "127.0.0.1") {
        return Exchange(server->port(), request, source);
    }
    // A call with the API key in its header.
    HttpReply Api(const std::string& method, const std::string& target,
                  const std::string& form = "") {
        const std::string key = std::string("X-Api-Key: ") + kApiKey + "\r\n";
        if (method == "POST") return Send(FormRequest(target, key, form));
        return Send(Request(method, target, key));
    }

    PageSession LogIn(const char* source = "127.0.0.1") {
        HttpReply reply = Send(
            FormRequest("/login", "", std::string("user=") + kUser + "&password=correct+horse"),
            source);
        EXPECT_EQ(reply.status, 200) << reply.body;
        const std::string setCookie = reply.headers["Set-Cookie"];
        return {setCookie.substr(0, setCookie.find(';')), Json(reply).value("csrf_token", "")};
    }

    static nlohmann::json Json(const HttpReply& reply) {
        return nlohmann::json::parse(reply.body, nullptr, false);
    }

    control::ControlOptions options;
    RecordingBackend backend;
    std::unique_ptr<control::ControlServer> server;

  private:
    // scrypt is slow on purpose: hashed once for every test.
    static const std::string& StoredHash() {
        static const std::string hash = control::HashPassword(kPassword);
        return hash;
    }
};

}  // namespace gw::test
