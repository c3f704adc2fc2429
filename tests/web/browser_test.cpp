// A real browser against the server: headless Chromium renders the listing, follows Next,
// Previous and a subdirectory link as it rendered them, and fetches a file whose SHA-256 the
// page computes.
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>

#include "child_process.h"
#include "web_fixture.h"

namespace gw::test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
// Bounds each Chromium run; a run still going after this fails the status check in Render.
constexpr auto kBrowserBound = std::chrono::seconds(90);
constexpr int kFiles = 40;
// File 7 gets this subject to check that markup in a subject is shown as text.
const char kMarkupSubject[] = "Caption <b>bold</b> & more";

// Computes the SHA-256 of the file it fetches and shows it in the page.
const char kCheckPage[] = R"(<html><body><pre id="sum">pending</pre><script>
fetch('/album/payload.bin')
  .then(r => r.arrayBuffer())
  .then(b => crypto.subtle.digest('SHA-256', b))
  .then(d => { document.getElementById('sum').textContent = 'sha256:' +
      Array.from(new Uint8Array(d)).map(x => x.toString(16).padStart(2, '0')).join(''); })
  .catch(e => { document.getElementById('sum').textContent = 'failed: ' + e; });
</script></body></html>
)";

// Writes two lowercase hex digits per byte, the same form the check page builds with padStart, so
// the two strings can be compared.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Zero-padding to two digits keeps name order equal to number order, so file09.jpg comes before
// file10.jpg.
std::string PictureName(int i) {
    return "file" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
}

class Browser : public WebFixture {
  protected:
    void SetUp() override {
        // access checks that the binary is executable; otherwise the test is skipped.
        if (access(kChromium, X_OK) != 0) {
            GTEST_SKIP() << kChromium << " is not installed (./dev.sh test installs it)";
        }
        // Adds forty root files of 101 to 140 bytes, each with its own subject.
        for (int i = 1; i <= kFiles; ++i) {
            Add(PictureName(i), std::string(100 + i, 'p'));
            Describe("", PictureName(i),
                     i == 7 ? kMarkupSubject : "Holiday picture " + std::to_string(i));
        }
        // A fixed seed makes the 300000-byte payload the same in every run.
        std::mt19937 random(12);
        payload_.resize(300000);
        for (char& c : payload_) c = static_cast<char>(random());
        Add("album/payload.bin", payload_);
        Describe("album/", "payload.bin", "The payload (1/1)");
        Add("album/check.htm", kCheckPage);
        server_ = Serve(2);
        // base_ is put before every path that Render loads.
        base_ = "http://127.0.0.1:" + std::to_string(server_->Port());
    }

    // The page as Chromium rendered it (its DOM, serialised). budget: virtual time for scripts.
    std::string Render(const std::string& path, int budgetMs = 0) {
        // --user-data-dir points Chromium at the fixture's temporary profile. The other flags turn
        // off the sandbox, GPU, QUIC, first-run work, background traffic and sync.
        std::vector<std::string> argv = {kChromium,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile_.path().string()};
        // The virtual time budget lets page scripts run before --dump-dom writes the DOM; it is
        // passed only when positive.
        if (budgetMs > 0) argv.push_back("--virtual-time-budget=" + std::to_string(budgetMs));
        argv.push_back("--dump-dom");
        argv.push_back(base_ + path);
        ChildProcess chromium(argv);
        std::optional<int> status = chromium.Wait(kBrowserBound);
        EXPECT_EQ(status, 0) << chromium.errors();
        // The output is returned even after a failure, so later checks show what was rendered.
        return chromium.output();
    }

    // The path a link with this text leads to, resolved against the page's path.
    static std::string Follow(const std::string& page, const std::string& dom,
                              const std::string& text) {
        std::smatch match;
        // Matches an anchor with a double-quoted href whose text, after any whitespace, starts
        // with text; text is used as a regex.
        if (!std::regex_search(dom, match, std::regex("<a href=\"([^\"]*)\">\\s*" + text))) {
            ADD_FAILURE() << "no link " << text << " in\n" << dom;
            // When no link matches, the page's own path is returned and the test continues from
            // there.
            return page;
        }
        // Resolves a relative href against the page's directory, so from "/15.more" an href "x"
        // gives "/x".
        return page.substr(0, page.rfind('/') + 1) + match[1].str();
    }

    std::string payload_;
    std::string base_;
    TempDir profile_;
    std::unique_ptr<cWebd> server_;
};

TEST_F(Browser, PagesThroughTheListingAndEntersASubdirectory) {
    const std::string first = Render("/");
    EXPECT_NE(first.find(PictureName(1)), std::string::npos);
    // The first page lists files 1 through 14 but not 15.
    EXPECT_NE(first.find(PictureName(14)), std::string::npos);
    EXPECT_EQ(first.find(PictureName(15)), std::string::npos);
    EXPECT_NE(first.find("Holiday picture 3"), std::string::npos);
    // The subject is text in the page, not markup.
    EXPECT_NE(first.find("Caption &lt;b&gt;bold&lt;/b&gt; &amp; more"), std::string::npos);
    EXPECT_EQ(first.find("<b>bold</b>"), std::string::npos);

    // The link text names the range of the next page, and its href must resolve to /15.more.
    const std::string nextPath = Follow("/", first, "Next 15-30");
    EXPECT_EQ(nextPath, "/15.more");
    const std::string next = Render(nextPath);
    // '.', '..', album, DSC and files 1-11 were stepped over.
    EXPECT_EQ(next.find(PictureName(11)), std::string::npos);
    EXPECT_NE(next.find(PictureName(12)), std::string::npos);
    EXPECT_NE(next.find(PictureName(26)), std::string::npos);
    EXPECT_EQ(next.find(PictureName(27)), std::string::npos);

    // Previous leads from the second page back to a page showing file14 and the album/ link.
    const std::string previous = Render(Follow(nextPath, next, "Previous 0-15"));
    EXPECT_NE(previous.find(PictureName(14)), std::string::npos);
    EXPECT_NE(previous.find("album/"), std::string::npos);

    // The album link leads to the subdirectory, whose listing shows payload.bin and its subject.
    const std::string album = Render(Follow("/", first, "album/"));
    EXPECT_NE(album.find("payload.bin"), std::string::npos);
    EXPECT_NE(album.find("The payload (1/1)"), std::string::npos);
}

TEST_F(Browser, DownloadsAFileIntact) {
    // Gives 10000 ms of virtual time for the fetch and the digest to finish.
    const std::string page = Render("/album/check.htm", 10000);
    // The page must show the SHA-256 of payload_, so the served file arrived byte for byte.
    EXPECT_NE(page.find("sha256:" + Sha256Hex(payload_)), std::string::npos) << page;
}

}  // namespace
}  // namespace gw::test
