// TLS sessions through Debian's stunnel4 in front of the test news server, with certificates
// from a throw-away CA: a yEnc article read over TLS, refusals naming their reason, pinned
// certificates, a session cut mid-article, and sessions resumed on later connections.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sockets/sockets.h"
#include "sockets/tls.h"
#include "sockets/tls_context.h"
#include "stunnel.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "yenc_articles.h"

namespace gw {
namespace {

constexpr const char* kGroup = "alt.binaries.tls";
constexpr int kWaitSeconds = 10;
constexpr int kLineLimit = 4000;

// The fixed seed gives the same bytes on every run; each generator output is cut to one char.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// A connected client whose every read ends after kWaitSeconds at most.
class Client {
  public:
    // The socket is connected before any TLS starts, and the receive time-out bounds every read,
    // so a stalled server fails a read instead of hanging the test.
    explicit Client(uint16_t port) : socket_(SOCK_STREAM) {
        socket_.ConnectTo("127.0.0.1", port);
        SetReceiveTimeout(kWaitSeconds);
    }

    void SetReceiveTimeout(int seconds) {
        timeval bound{seconds, 0};
        // SO_RCVTIMEO applies to every later receive on the socket, including those a TLS session
        // makes.
        setsockopt(static_cast<int>(socket_.sock()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }

    // The overload without a cache is used by the single-session tests; the one with a
    // TlsContextCache lets several sessions share contexts and kept sessions.
    void StartTls(const TlsOptions& options) { TlsSession::Start(socket_, options); }
    void StartTls(const TlsOptions& options, wirelib::TlsContextCache& contexts) {
        TlsSession::Start(socket_, options, contexts);
    }
    bool Resumed() const { return TlsSession::Resumed(socket_); }

    std::optional<std::string> Line() {
        // One byte more than the limit leaves room for the terminator; Gets returns null at the
        // end of the stream or on a time-out, and the result then holds no line.
        std::vector<char> line(kLineLimit + 1);
        if (socket_.Gets(line.data(), kLineLimit) == nullptr) return {};
        return std::string(line.data());
    }

    std::string Command(const std::string& command) {
        // The reply's status line, or "" when none came.
        socket_.Printf("%s\r\n", command.c_str());
        return Line().value_or("");
    }

    // The data block after a status line, dot-stuffing undone, LF line ends; none when the
    // stream ended before the "." line.
    std::optional<std::string> Block() {
        std::string text;
        for (;;) {
            std::optional<std::string> line = Line();
            if (!line) return {};
            if (*line == ".\r\n") return text;
            // Undoes dot-stuffing, so "..x\r\n" becomes ".x\r\n"; the last two characters, taken
            // to be CR LF, are then replaced by "\n".
            text += (line->starts_with("..") ? line->substr(1) : *line);
            text.replace(text.size() - 2, 2, "\n");
        }
    }

  private:
    BufferSocket socket_;
};

class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!std::filesystem::exists(test::kStunnelPath)) GTEST_SKIP() << "stunnel4 missing";
        std::filesystem::create_directories(dir_ / "spool");
        postenc::Spool spool(dir_ / "spool");
        postenc::PostOptions options;
        options.group = kGroup;
        // The spool gets one yEnc post of file_ in kGroup before the server starts, which later
        // reads as article 1.
        postenc::AddToSpool(spool, kGroup, postenc::YencPost({"data.bin", file_}, 1, options));
        server_.Start();
    }

    TlsOptions Trusting(const std::filesystem::path& ca, std::string host = "localhost") {
        // The options in order: host name to verify, CA file to trust, and pin, left empty here.
        return {std::move(host), ca.string(), ""};
    }

    // From the greeting on: the yEnc article arrives whole and decodes to the file.
    void ExpectArticle(Client& client) {
        EXPECT_TRUE(client.Line().value_or("").starts_with("200"));
        EXPECT_TRUE(client.Command(std::string("GROUP ") + kGroup).starts_with("211"));
        // Without a 222 status there is no body to read, so ExpectArticle stops here.
        ASSERT_TRUE(client.Command("BODY 1").starts_with("222"));
        const std::optional<std::string> body = client.Block();
        ASSERT_TRUE(body);
        const test::DecodedYencPost post = test::DecodeYencBodies({*body});
        // The decoded post must show no fault and equal file_ byte for byte.
        EXPECT_EQ(post.fault, YencFault::kNone) << YencFaultText(post.fault);
        EXPECT_EQ(post.bytes, file_);
        EXPECT_TRUE(client.Command("QUIT").starts_with("205"));
    }

    test::TempDir dir_;
    const std::string file_ = RandomBytes(300000, 563);
    // Members start in declaration order, so dir_ exists before the server's spool and the CA's
    // files are placed in it.
    testnews::NewsServer server_{dir_ / "spool"};
    test::TestCa ca_{dir_.path(), "test-ca"};
};

TEST_F(TlsTest, YencArticleReadOverTlsWithTheCaTrusted) {
    test::Stunnel tunnel(dir_.path(), ca_.Issue("server", {"localhost"}), server_.port());
    Client client(tunnel.port());
    client.StartTls(Trusting(ca_.certificate()));
    // A second StartTls on a socket that already has a session throws.
    EXPECT_THROW(client.StartTls(Trusting(ca_.certificate())), TlsSession::Fail);
    ExpectArticle(client);
}

TEST_F(TlsTest, CertificatesAreRefusedWithTheirReasonUnlessPinned) {
    test::TestCa unknown_ca(dir_.path(), "unknown-ca");
    const test::CertificateFiles unknown = unknown_ca.Issue("unknown", {"localhost"});
    const test::CertificateFiles self = test::SelfSigned(dir_.path(), "self", {"localhost"});
    const std::string unknown_pin = TlsSession::Fingerprint(unknown.certificate.string());
    const std::string self_pin = TlsSession::Fingerprint(self.certificate.string());
    // 64 characters: the 32-byte SHA-256 in hex without separators.
    ASSERT_EQ(unknown_pin.size(), 64u);
    struct Case {
        const char* label;
        test::CertificateFiles certificate;
        std::string host;
        std::string pin;
        std::optional<TlsFailure> failure;   // none: the session starts
        std::filesystem::path trusted = {};  // the CA file trusted; empty: the test CA
        std::string names = {};              // the names a wrong-host refusal lists
    };
    const std::vector<Case> cases = {
        {"issued for another host",
         ca_.Issue("other", {"news.example.invalid", "192.0.2.7"}),
         "localhost",
         "",
         TlsFailure::kWrongHost,
         {},
         "news.example.invalid, 192.0.2.7"},
        {"issued for the address", ca_.Issue("address", {"127.0.0.1"}), "127.0.0.1", "", {}},
        {"expired", ca_.Issue("expired", {"localhost"}, -30, -1), "localhost", "",
         TlsFailure::kExpired},
        {"not valid yet", ca_.Issue("future", {"localhost"}, 1, 30), "localhost", "",
         TlsFailure::kNotYetValid},
        {"unknown CA", unknown, "localhost", "", TlsFailure::kUnknownIssuer},
        {"unknown CA, pinned", unknown, "localhost", unknown_pin, {}},
        {"unknown CA, pinned with colons",
         unknown,
         "localhost",
         unknown_pin.substr(0, 2) + ":" + unknown_pin.substr(2),
         {}},
        {"unknown CA, another certificate pinned", unknown, "localhost", self_pin,
         TlsFailure::kUnknownIssuer},
        {"self-signed", self, "localhost", "", TlsFailure::kUnknownIssuer},
        {"self-signed, pinned", self, "localhost", self_pin, {}},
        {"self-signed, pinned, another host",
         self,
         "news.example.invalid",
         self_pin,
         TlsFailure::kWrongHost,
         {},
         "localhost"},
        // Sessions trusting different files in one process each keep to their own.
        {"unknown CA, trusted", unknown, "localhost", "", {}, unknown_ca.certificate()},
        {"test CA, only the other trusted", ca_.Issue("server", {"localhost"}), "localhost", "",
         TlsFailure::kUnknownIssuer, unknown_ca.certificate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::Stunnel tunnel(dir_.path(), c.certificate, server_.port());
        Client client(tunnel.port());
        // An empty `trusted` falls back to the test CA.
        TlsOptions options = Trusting(c.trusted.empty() ? ca_.certificate() : c.trusted, c.host);
        options.pinned_sha256 = c.pin;
        try {
            client.StartTls(options);
            // Reached only when the session started, so a case that expected a refusal fails here.
            EXPECT_FALSE(c.failure) << "the session started";
            EXPECT_TRUE(client.Line().value_or("").starts_with("200"));
        } catch (const TlsSession::Fail& fail) {
            ASSERT_TRUE(c.failure) << fail.text();
            EXPECT_EQ(fail.reason(), *c.failure) << fail.text();
            // The refusal names the host that was asked for.
            EXPECT_NE(fail.text().find(c.host), std::string::npos) << fail.text();
            // What a user needs to check the certificate or pin it.
            EXPECT_EQ(fail.fingerprint(), TlsSession::Fingerprint(c.certificate.certificate));
            if (!c.names.empty()) {
                // The names come in the "a, b" form of the case's `names`.
                EXPECT_NE(fail.text().find("(it names " + c.names + ")"), std::string::npos)
                    << fail.text();
            }
        }
    }
}

// A session keeps its context when the cache it came from is dropped; a CA file that could
// not be loaded is tried again by the next session.
TEST_F(TlsTest, OwnedContextsOutliveTheirCacheAndRetryAMissingCaFile) {
    test::Stunnel tunnel(dir_.path(), ca_.Issue("server", {"localhost"}), server_.port());
    const std::filesystem::path late_ca = dir_ / "late-ca.pem";
    Client client(tunnel.port());
    {
        // The cache lives only in this block; the reads after it show the session still works
        // without it.
        wirelib::TlsContextCache contexts;
        BufferSocket unconnected;
        // The first start fails because late_ca does not exist yet; after the copy the same cache
        // must load the file again rather than remember the failure.
        EXPECT_THROW(TlsSession::Start(unconnected, Trusting(late_ca), contexts), TlsSession::Fail);
        std::filesystem::copy_file(ca_.certificate(), late_ca);
        client.StartTls(Trusting(late_ca), contexts);
    }
    EXPECT_TRUE(client.Line().value_or("").starts_with("200"));
    EXPECT_TRUE(client.Command(std::string("GROUP ") + kGroup).starts_with("211"));
}

TEST_F(TlsTest, SessionCutMidArticleIsAReadFailure) {
    server_.CutArticleAfter(kGroup, 1, 50000);
    test::Stunnel tunnel(dir_.path(), ca_.Issue("server", {"localhost"}), server_.port());
    Client client(tunnel.port());
    client.StartTls(Trusting(ca_.certificate()));
    client.Line();
    client.Command(std::string("GROUP ") + kGroup);
    ASSERT_TRUE(client.Command("BODY 1").starts_with("222"));
    // The cut stream ends before the "." line, so Block gives none.
    EXPECT_FALSE(client.Block()) << "the article seemed complete";
}

// A read that runs into the socket's receive time-out fails as on a plain socket, and the
// session goes on afterwards.
TEST_F(TlsTest, ReadTimeOutFailsTheReadAndKeepsTheSession) {
    test::Stunnel tunnel(dir_.path(), ca_.Issue("server", {"localhost"}), server_.port());
    Client client(tunnel.port());
    client.StartTls(Trusting(ca_.certificate()));
    EXPECT_TRUE(client.Line().value_or("").starts_with("200"));
    // Nothing is sent, so after one second the read ends with no line.
    client.SetReceiveTimeout(1);
    EXPECT_FALSE(client.Line()) << "nothing was sent, yet a line came";
    client.SetReceiveTimeout(kWaitSeconds);
    EXPECT_TRUE(client.Command(std::string("GROUP ") + kGroup).starts_with("211"));
}

TEST_F(TlsTest, PlainServerAndBadOptionsAreRefused) {
    struct Case {
        const char* label;
        TlsOptions options;
        TlsFailure failure;
    };
    const std::string ca = ca_.certificate().string();
    // Every case connects straight to the plain server: the first fails in the handshake, while
    // the others fail in setup on their options, e.g. a 4-character pin or 64 characters that are
    // not hex.
    const std::vector<Case> cases = {
        {"a server that does not speak TLS", {"localhost", ca, ""}, TlsFailure::kHandshake},
        {"no host name", {"", ca, ""}, TlsFailure::kSetup},
        {"missing CA file", {"localhost", (dir_ / "none.pem").string(), ""}, TlsFailure::kSetup},
        {"fingerprint too short", {"localhost", ca, "abcd"}, TlsFailure::kSetup},
        {"fingerprint not hex", {"localhost", ca, std::string(64, 'g')}, TlsFailure::kSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Client client(server_.port());
        try {
            client.StartTls(c.options);
            ADD_FAILURE() << "the session started";
        } catch (const TlsSession::Fail& fail) {
            EXPECT_EQ(fail.reason(), c.failure) << fail.text();
            // No certificate was refused, so the failure carries no fingerprint.
            EXPECT_EQ(fail.fingerprint(), "") << "no certificate was refused";
        }
    }
    BufferSocket unconnected;
    // Valid options on an unconnected socket fail too.
    EXPECT_THROW(TlsSession::Start(unconnected, {"localhost", ca, ""}), TlsSession::Fail);
}

// Servers limited to one protocol version: TLS 1.2 resumes by session, TLS 1.3 by single-use
// tickets that arrive after the handshake.
struct Protocol {
    const char* label;
    const char* version;  // as stunnel names it
};
constexpr Protocol kProtocols[] = {{"TLS 1.2", "TLSv1.2"}, {"TLS 1.3", "TLSv1.3"}};

// Setting both minimum and maximum to one version holds the server to that version; `resumption`
// false also turns the server's session resumption off.
std::vector<std::string> Only(const Protocol& protocol, bool resumption = true) {
    std::vector<std::string> lines = {std::string("sslVersionMin = ") + protocol.version,
                                      std::string("sslVersionMax = ") + protocol.version};
    if (!resumption) lines.push_back("sessionResume = no");
    return lines;
}

class TlsResumptionTest : public TlsTest {
  protected:
    // Options under which sessions with the server at `port` are kept and resumed.
    TlsOptions Keeping(uint16_t port, const std::filesystem::path& ca,
                       std::string host = "localhost", std::string pin = {}) {
        TlsOptions options = Trusting(ca, std::move(host));
        options.pinned_sha256 = std::move(pin);
        // The port goes into the options so that sessions are kept per server, and Resumes
        // connects to it.
        options.port = port;
        return options;
    }

    // Whether a session started on a new connection resumed a kept one. It reads the greeting,
    // which a TLS 1.3 server's tickets come before. Throws TlsSession::Fail.
    bool Resumes(const TlsOptions& options, wirelib::TlsContextCache& contexts) {
        Client client(options.port);
        client.StartTls(options, contexts);
        EXPECT_TRUE(client.Line().value_or("").starts_with("200"));
        return client.Resumed();
    }

    const test::CertificateFiles issued_ = ca_.Issue("server", {"localhost"});
};

TEST_F(TlsResumptionTest, LaterConnectionsResumeAndCarryTheArticleIntact) {
    for (const Protocol& protocol : kProtocols) {
        SCOPED_TRACE(protocol.label);
        test::Stunnel tunnel(dir_.path(), issued_, server_.port(), Only(protocol));
        wirelib::TlsContextCache contexts;
        const TlsOptions options = Keeping(tunnel.port(), ca_.certificate());
        for (int connection = 1; connection <= 3; ++connection) {
            SCOPED_TRACE("connection " + std::to_string(connection));
            Client client(tunnel.port());
            client.StartTls(options, contexts);
            // The first connection makes a full handshake and keeps its session; the second and
            // third resume it and still carry the whole article.
            EXPECT_EQ(client.Resumed(), connection > 1);
            ExpectArticle(client);
        }
    }
}

// A kept session skips the certificate checks, so it must never stand in for them where they
// would refuse the server or where another trust decided.
TEST_F(TlsResumptionTest, OnlyTheNameAndTrustASessionWasVerifiedForResumeIt) {
    test::TestCa unknown_ca(dir_.path(), "unknown-ca");
    const test::CertificateFiles self = test::SelfSigned(dir_.path(), "self", {"localhost"});
    const std::string self_pin = TlsSession::Fingerprint(self.certificate.string());
    const std::string other_pin = TlsSession::Fingerprint(unknown_ca.certificate().string());
    const std::filesystem::path ca_copy = dir_ / "ca-copy.pem";
    std::filesystem::copy_file(ca_.certificate(), ca_copy);
    for (const Protocol& protocol : kProtocols) {
        SCOPED_TRACE(protocol.label);
        test::Stunnel issued(dir_.path(), issued_, server_.port(), Only(protocol));
        test::Stunnel pinned(dir_.path(), self, server_.port(), Only(protocol));
        wirelib::TlsContextCache contexts;
        const TlsOptions issued_options = Keeping(issued.port(), ca_.certificate());
        const TlsOptions pinned_options =
            Keeping(pinned.port(), ca_.certificate(), "localhost", self_pin);
        // The first handshake to each tunnel is full and keeps a session for it, which the cases
        // below must not use.
        ASSERT_FALSE(Resumes(issued_options, contexts));
        ASSERT_FALSE(Resumes(pinned_options, contexts));
        struct Case {
            const char* label;
            TlsOptions options;
            std::optional<TlsFailure> failure;  // none: a full handshake succeeds
        };
        // Each case changes the name, the trust or the pin against a kept session; none may
        // resume, and each either completes a full handshake or is refused as a first connection
        // would be.
        const std::vector<Case> cases = {
            {"another name for the server", Keeping(issued.port(), ca_.certificate(), "127.0.0.1"),
             TlsFailure::kWrongHost},
            {"another CA trusted", Keeping(issued.port(), unknown_ca.certificate()),
             TlsFailure::kUnknownIssuer},
            {"the same CA from another file", Keeping(issued.port(), ca_copy), {}},
            {"a pin added", Keeping(issued.port(), ca_.certificate(), "localhost", self_pin), {}},
            {"the pin left out", Keeping(pinned.port(), ca_.certificate()),
             TlsFailure::kUnknownIssuer},
            {"another pin", Keeping(pinned.port(), ca_.certificate(), "localhost", other_pin),
             TlsFailure::kUnknownIssuer},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            try {
                EXPECT_FALSE(Resumes(c.options, contexts)) << "a kept session was resumed";
                EXPECT_FALSE(c.failure) << "the session started";
            } catch (const TlsSession::Fail& fail) {
                ASSERT_TRUE(c.failure) << fail.text();
                EXPECT_EQ(fail.reason(), *c.failure) << fail.text();
            }
        }
        // The sessions were there to be offered all along.
        EXPECT_TRUE(Resumes(issued_options, contexts));
        // The pinned tunnel's kept session also resumes under its own options.
        EXPECT_TRUE(Resumes(pinned_options, contexts));
    }
}

TEST_F(TlsResumptionTest, ServerWithoutResumptionGivesFullHandshakes) {
    for (const Protocol& protocol : kProtocols) {
        SCOPED_TRACE(protocol.label);
        test::Stunnel tunnel(dir_.path(), issued_, server_.port(), Only(protocol, false));
        wirelib::TlsContextCache contexts;
        const TlsOptions options = Keeping(tunnel.port(), ca_.certificate());
        EXPECT_FALSE(Resumes(options, contexts));
        EXPECT_FALSE(Resumes(options, contexts));
        Client client(tunnel.port());
        client.StartTls(options, contexts);
        EXPECT_FALSE(client.Resumed());
        ExpectArticle(client);
    }
}

// A handshake that fails, here with the server stalled, drops every session kept for its key:
// the next connection starts afresh. A TLS 1.3 server issues two tickets, so one is left after
// the failed handshake took the other. The failure is told as without the offered session,
// whose certificate was accepted by its pin, not by an issuer.
TEST_F(TlsResumptionTest, FailedHandshakeDropsTheKeptSessions) {
    const test::CertificateFiles self = test::SelfSigned(dir_.path(), "self", {"localhost"});
    test::Stunnel tunnel(dir_.path(), self, server_.port(), Only(kProtocols[1]));
    wirelib::TlsContextCache contexts;
    const TlsOptions options = Keeping(tunnel.port(), ca_.certificate(), "localhost",
                                       TlsSession::Fingerprint(self.certificate.string()));
    ASSERT_FALSE(Resumes(options, contexts));
    // The stopped stunnel accepts the connection but never answers the handshake; the one-second
    // receive time-out ends it as a handshake failure.
    kill(tunnel.pid(), SIGSTOP);
    try {
        Client stalled(tunnel.port());
        stalled.SetReceiveTimeout(1);
        stalled.StartTls(options, contexts);
        ADD_FAILURE() << "the session started";
    } catch (const TlsSession::Fail& fail) {
        EXPECT_EQ(fail.reason(), TlsFailure::kHandshake) << fail.text();
        EXPECT_EQ(fail.fingerprint(), "");
    }
    // With the server running again, the first connection finds no kept session and makes a full
    // handshake, keeping new ones; the second resumes.
    kill(tunnel.pid(), SIGCONT);
    EXPECT_FALSE(Resumes(options, contexts)) << "a session was kept";
    EXPECT_TRUE(Resumes(options, contexts));
}

// Workers connect to one server at once and share its kept sessions.
TEST_F(TlsResumptionTest, ConnectionsFromSeveralThreadsShareTheKeptSessions) {
    constexpr int kThreads = 4;
    constexpr int kConnectionsEach = 3;
    for (const Protocol& protocol : kProtocols) {
        SCOPED_TRACE(protocol.label);
        test::Stunnel tunnel(dir_.path(), issued_, server_.port(), Only(protocol));
        wirelib::TlsContextCache contexts;
        const TlsOptions options = Keeping(tunnel.port(), ca_.certificate());
        ASSERT_FALSE(Resumes(options, contexts));
        // Counters shared by every thread; options and contexts are also shared by reference
        // across them.
        std::atomic<int> greeted = 0;
        std::atomic<int> resumed = 0;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&] {
                for (int connection = 0; connection < kConnectionsEach; ++connection) {
                    Client client(tunnel.port());
                    client.StartTls(options, contexts);
                    resumed += client.Resumed() ? 1 : 0;
                    greeted += client.Line().value_or("").starts_with("200") ? 1 : 0;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Every connection must reach the greeting, resumed or not.
        EXPECT_EQ(greeted, kThreads * kConnectionsEach) << "a session failed";
        // The full handshake before the threads kept sessions, so at least one of the later
        // connections must resume.
        EXPECT_GT(resumed, 0);
    }
}

// Tickets that come with the first reads after the cache is gone are let go.
TEST_F(TlsResumptionTest, SessionOutlivesTheCacheItKeepsTicketsIn) {
    test::Stunnel tunnel(dir_.path(), issued_, server_.port(), Only(kProtocols[1]));
    Client client(tunnel.port());
    {
        wirelib::TlsContextCache contexts;
        // The cache is gone right after the handshake; the TLS 1.3 tickets arrive with the reads
        // in ExpectArticle.
        client.StartTls(Keeping(tunnel.port(), ca_.certificate()), contexts);
    }
    ExpectArticle(client);
}

// The store on its own: a few sessions per key, the newest first, none expired, each taken once.
TEST(TlsSessionStoreTest, KeepsAFewFreshSessionsPerKeyAndHandsEachOutOnce) {
    const std::time_t now = std::time(nullptr);
    // Builds a TLS 1.3 session with a one-byte id, started `age` seconds ago and valid for
    // `timeout` seconds; age 600 with timeout 300 is expired.
    const auto session = [now](unsigned char id, long age, long timeout) {
        SSL_SESSION* made = SSL_SESSION_new();
        SSL_SESSION_set1_id(made, &id, 1);
        SSL_SESSION_set_protocol_version(made, TLS1_3_VERSION);
        SSL_SESSION_set_time(made, now - age);
        SSL_SESSION_set_timeout(made, timeout);
        return made;
    };
    const auto id = [](SSL_SESSION* taken) {
        unsigned int length = 0;
        const unsigned char* bytes = SSL_SESSION_get_id(taken, &length);
        // -1 when the id is not one byte long; the taken session is freed here.
        const int value = length == 1 ? bytes[0] : -1;
        SSL_SESSION_free(taken);
        return value;
    };
    const wirelib::TlsSessionKey key{"news.example.invalid", 563, "", {}};
    wirelib::TlsSessionKey other_port = key;
    other_port.port = 443;
    wirelib::TlsSessionStore store;
    // Six fresh sessions for one key, against a limit of four per key.
    for (unsigned char kept = 1; kept <= 6; ++kept) store.Keep(key, session(kept, 0, 300));
    store.Keep(key, session(7, 600, 300));  // expired
    store.Keep(other_port, session(8, 0, 300));
    store.Keep(key, SSL_SESSION_new());  // nothing to resume by
    ASSERT_EQ(wirelib::TlsSessionStore::kMaxPerKey, 4u);
    // Each Take returns the newest session left and removes it, so 6, 5 and 4 come out once each
    // and the fourth Take finds none.
    for (int expected : {6, 5, 4}) EXPECT_EQ(id(store.Take(key)), expected);
    EXPECT_EQ(store.Take(key), nullptr);
    // Drop removes what was kept for other_port, so session 8 is never handed out.
    store.Drop(other_port);
    EXPECT_EQ(store.Take(other_port), nullptr);
}

}  // namespace
}  // namespace gw
