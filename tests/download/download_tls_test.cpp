// Whole engine runs against a news server reached over TLS: Debian's stunnel4 in front of the
// test news server, with certificates from a throw-away CA that only these tests trust (through
// GLEANWIRE_TLS_CA_FILE). Both the engine thread and the workers speak TLS to it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine.h"
#include "engine/nntp_connection.h"
#include "engine_harness.h"
#include "sockets/tls.h"
#include "stunnel.h"
#include "test_certificates.h"

namespace gw::test {
namespace {

constexpr char kGroup[] = "alt.binaries.tls";
constexpr char kHost[] = "localhost";

class DownloadTls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kStunnelPath)) GTEST_SKIP() << "stunnel4 missing";
        setenv(kTrustedCaVariable, ca_.certificate().c_str(), 1);
    }
    ~DownloadTls() override { unsetenv(kTrustedCaVariable); }

    // Points the engine's server entry at a tunnel with this certificate.
    std::unique_ptr<Stunnel> TunnelWith(const CertificateFiles& certificate,
                                        const std::string& pin = "") {
        auto tunnel = std::make_unique<Stunnel>(h.dir(), certificate, h.server().port());
        ServerEntry* entry = nullptr;
        EXPECT_EQ(DE_GetServer(0, &entry), 0);
        entry->host = kHost;
        entry->port = tunnel->port();
        entry->tls = true;
        entry->tlsPin = pin;
        return tunnel;
    }

    EngineHarness h;
    TestCa ca_{h.dir(), "test-ca"};
};

TEST_F(DownloadTls, PostsDownloadOverTlsWithTheCaTrusted) {
    const std::string uuencoded = EngineHarness::Bytes(200000, 563);
    h.PostUuencoded(kGroup, "over.tls", uuencoded, 3);
    const std::string yenc = EngineHarness::Bytes(150000, 564);
    postenc::PostOptions options;
    options.group = kGroup;
    postenc::AddToSpool(h.spool(), kGroup, postenc::YencPost({"y.bin", yenc}, 4, options));
    const auto tunnel = TunnelWith(ca_.Issue("server", {kHost}));
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_TRUE(ReadFile(h.GroupDirectory(kGroup) / "over.tls") == uuencoded);
    EXPECT_TRUE(ReadFile(h.GroupDirectory(kGroup) / "y.bin") == yenc);
    EXPECT_TRUE(h.ErrorTexts(kErrorConnect).empty());
    EXPECT_TRUE(h.ErrorTexts(kErrorTlsRefused).empty());
    EXPECT_FALSE(h.WorkerConnections().empty());
}

// A refused certificate is told once, with what to do, and the server is not tried again: the
// run ends at once, without a single "try again" (code 0) report.
TEST_F(DownloadTls, ARefusedCertificateIsExplainedOnceAndNotRetried) {
    h.PostUuencoded(kGroup, "refused.bin", EngineHarness::Bytes(5000, 565), 1);
    TestCa unknown_ca(h.dir(), "unknown-ca");
    const CertificateFiles unknown = unknown_ca.Issue("unknown", {kHost});
    const CertificateFiles other = unknown_ca.Issue("other", {kHost});
    const std::string pin_advice = [&] {
        const std::string fingerprint = ColonFingerprint(unknown.certificate);
        return " Its SHA-256 fingerprint is " + fingerprint +
               ". Check it with the server's operator first; if it matches, set TlsPin to " +
               fingerprint + " to accept this certificate.";
    }();
    struct Case {
        const char* what;
        CertificateFiles certificate;
        std::string pin;
        std::string refusal;  // after "Server localhost:<port>: "; empty: the download goes through
    };
    const Case cases[] = {
        {"another host", ca_.Issue("other-host", {"news.other.invalid"}), "",
         "TLS connection to localhost refused: the certificate is for another host name (it "
         "names news.other.invalid). Set the server's address to a name the certificate holds."},
        {"an unknown CA", unknown, "",
         "TLS connection to localhost refused: the certificate's issuer is unknown (unable to "
         "get local issuer certificate)." +
             pin_advice},
        {"another certificate pinned", unknown, TlsSession::Fingerprint(other.certificate),
         "TLS connection to localhost refused: the certificate is not the pinned one and its "
         "issuer is unknown." +
             pin_advice},
        {"an unknown CA, pinned", unknown, TlsSession::Fingerprint(unknown.certificate), ""},
    };
    size_t refusals_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tunnel = TunnelWith(c.certificate, c.pin);
        ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
        std::vector<std::string> refusals = h.ErrorTexts(kErrorTlsRefused);
        refusals.erase(refusals.begin(), refusals.begin() + refusals_before);
        refusals_before += refusals.size();
        EXPECT_TRUE(h.ErrorTexts(kErrorConnect).empty()) << "retried";
        if (!c.refusal.empty()) {
            const std::string server = "Server localhost:" + std::to_string(tunnel->port()) + ": ";
            EXPECT_EQ(refusals, std::vector<std::string>{server + c.refusal});
            EXPECT_TRUE(h.FilesIn(kGroup).empty());
        } else {
            EXPECT_TRUE(refusals.empty());
            EXPECT_EQ(h.FilesIn(kGroup), std::vector<std::string>{"refused.bin"});
        }
    }
}

// A worker that meets a refused certificate fails its post as with a server it cannot reach,
// after one report.
TEST_F(DownloadTls, AWorkerRefusedTheCertificateFailsThePostAfterOneReport) {
    h.PostUuencoded(kGroup, "worker.bin", EngineHarness::Bytes(5000, 568), 1);
    TestCa unknown_ca(h.dir(), "unknown-ca");
    const CertificateFiles unknown = unknown_ca.Issue("unknown", {kHost});
    const auto tunnel = TunnelWith(unknown, TlsSession::Fingerprint(unknown.certificate));
    ServerEntry* entry = nullptr;
    ASSERT_EQ(DE_GetServer(0, &entry), 0);
    // The engine thread is connected by now; the worker copies the entry after the post is
    // queued.
    h.OnFirstSubject([entry] { entry->tlsPin = std::string(64, '0'); });
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    const std::vector<std::string> refusals = h.ErrorTexts(kErrorTlsRefused);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("is not the pinned one"), std::string::npos) << refusals[0];
    EXPECT_TRUE(h.ErrorTexts(kErrorConnect).empty()) << "retried";
    EXPECT_TRUE(h.FilesIn(kGroup).empty());
    EXPECT_TRUE(h.WorkerConnections().empty());
}

TEST_F(DownloadTls, SessionCutMidArticleDeletesTheFile) {
    const auto numbers = h.PostUuencoded(kGroup, "cut.bin", EngineHarness::Bytes(60000, 566), 3);
    h.server().CutArticleAfter(kGroup, numbers[1], 9000);
    const auto tunnel = TunnelWith(ca_.Issue("server", {kHost}));
    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_TRUE(h.FilesIn(kGroup).empty());
    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned), std::vector<std::string>{"No More Data"});
}

// With a read timeout far beyond the test's bound, only the terminate request can end the wait
// on a server that stopped sending mid-article.
TEST_F(DownloadTls, TerminateEndsAWaitOnASilentServer) {
    constexpr int kLongReadTimeoutSeconds = 3600;
    DE_SetReadTimeout(kLongReadTimeoutSeconds);
    const auto numbers = h.PostUuencoded(kGroup, "t.bin", EngineHarness::Bytes(20000, 567), 2);
    h.server().StallArticleAfter(kGroup, numbers[0], 2000);
    const auto tunnel = TunnelWith(ca_.Issue("server", {kHost}));
    ASSERT_NO_FATAL_FAILURE(h.Start({kGroup}));
    ASSERT_TRUE(h.WaitForFileStart());
    DE_TerminateDownload(h.events().Summary().starts[0].worker);
    ASSERT_NO_FATAL_FAILURE(h.WaitStopped());
    DE_SetReadTimeout(kDefaultReadTimeoutSeconds);

    EXPECT_EQ(h.ErrorTexts(kErrorPostAbandoned),
              std::vector<std::string>{"User Terminated Download"});
    EXPECT_TRUE(h.FilesIn(kGroup).empty());
}

}  // namespace
}  // namespace gw::test
