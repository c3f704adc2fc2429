// The browser driver on pages of its own: scripts, file inputs, viewports, screenshots, the
// errors a page reports, and a browser that leaves nothing behind.
#include <arpa/inet.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>

#include "devtools_browser.h"
#include "wait_until.h"

namespace gw::test {
namespace {

// Upper wait for conditions that are expected to come true. The one negative wait in the first
// test uses its own 200 ms bound instead.
constexpr auto kBound = std::chrono::seconds(20);

// Reads the chosen file into the page's text.
const char kFilePage[] = R"(data:text/html,<input type=file id=f><pre id=out></pre><script>
document.getElementById('f').addEventListener('change', async (e) => {
  document.getElementById('out').textContent = e.target.files[0].name + ':' +
      await e.target.files[0].text();
});
</script>)";

class DevToolsDriver : public ::testing::Test {
  protected:
    // Every test gets a fresh browser. When Chromium is absent the test is skipped rather than
    // failed, and its body never runs.
    void SetUp() override {
        if (!DevToolsBrowser::Installed()) {
            GTEST_SKIP() << DevToolsBrowser::kChromium << " is not installed";
        }
        browser_ = std::make_unique<DevToolsBrowser>();
    }
    std::unique_ptr<DevToolsBrowser> browser_;
};

TEST_F(DevToolsDriver, EvaluatesScriptsAndAwaitsPromises) {
    browser_->Navigate("data:text/html,<title>t</title><p id=p>hello</p>");
    EXPECT_EQ(browser_->Evaluate("document.getElementById('p').textContent"), "hello");
    // Evaluate waits for a returned promise and gives back its resolved value as JSON: 6 * 7 = 42,
    // after 50 ms.
    EXPECT_EQ(browser_->Evaluate("new Promise(r => setTimeout(() => r(6 * 7), 50))"), 42);
    EXPECT_EQ(browser_->Evaluate("({a: [1, 'b']})"), nlohmann::json::parse(R"({"a":[1,"b"]})"));
    // A rejected promise must come out as std::runtime_error, with the rejection's message in its
    // text.
    try {
        browser_->Evaluate("Promise.reject(new Error('no luck'))");
        ADD_FAILURE() << "a rejected promise passed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no luck"), std::string::npos) << error.what();
    }
    // An unknown protocol method throws too, and the next checks show the browser still answers
    // afterwards.
    EXPECT_THROW(browser_->Command("No.suchMethod"), std::runtime_error);
    // Still usable after the errors.
    EXPECT_TRUE(browser_->WaitFor("document.title === 't'", kBound));
    // A condition that never holds returns false once its bound runs out, rather than throwing.
    EXPECT_FALSE(browser_->WaitFor("false", std::chrono::milliseconds(200)));
}

TEST_F(DevToolsDriver, ChoosesAFileForAFileInput) {
    TempDir dir;
    WriteFile(dir / "a.nzb", "<nzb/>");
    browser_->Navigate(kFilePage);
    // The page's change handler reads the file asynchronously, so the test waits for the text
    // instead of reading it at once.
    browser_->SetInputFiles("#f", {dir / "a.nzb"});
    EXPECT_TRUE(
        browser_->WaitFor("document.getElementById('out').textContent === 'a.nzb:<nzb/>'", kBound))
        << browser_->Evaluate("document.getElementById('out').textContent");
    // A selector that matches no element makes SetInputFiles throw.
    EXPECT_THROW(browser_->SetInputFiles("#missing", {dir / "a.nzb"}), std::runtime_error);
}

TEST_F(DevToolsDriver, ScreenshotsAtTheViewportsSize) {
    struct Case {
        int width, height;
        bool phone;
    };
    for (const Case& c : {Case{1280, 800, false}, Case{390, 844, true}}) {
        browser_->SetViewport(c.width, c.height, c.phone);
        // %23 is the URL escape of # inside the data: URL, so the colour reaches the page intact.
        browser_->Navigate(
            "data:text/html,<meta name=viewport content='width=device-width'>"
            "<body style='background:%23369'>");
        EXPECT_EQ(browser_->Evaluate("window.innerWidth"), c.width);
        const std::string png = browser_->Screenshot();
        // The header fields read below end at byte 24, so a shorter string would be read past its
        // end.
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        std::uint32_t width = 0, height = 0;
        // Bytes 16 to 23 are the IHDR width and height, stored big-endian after the 8-byte
        // signature and the chunk's length and type; ntohl turns them into host order.
        std::memcpy(&width, png.data() + 16, 4);
        std::memcpy(&height, png.data() + 20, 4);
        EXPECT_EQ(ntohl(width), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(ntohl(height), static_cast<std::uint32_t>(c.height));
    }
}

TEST_F(DevToolsDriver, CollectsThePagesErrors) {
    browser_->Navigate("data:text/html,<p>calm</p>");
    EXPECT_TRUE(browser_->PageErrors().empty());
    browser_->Navigate("data:text/html,<script>throw new Error('boom')</script>");
    browser_->Evaluate("console.error('said so')");
    const std::vector<std::string> errors = browser_->PageErrors();
    // The uncaught exception and the console.error call are collected in the order they happened,
    // and the calm page before them added none.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("said so"), std::string::npos) << errors[1];
}

TEST_F(DevToolsDriver, LeavesNoProcessBehind) {
    const pid_t group = browser_->pid();
    ASSERT_GT(group, 0);
    // kill with a negative pid and signal 0 sends nothing; it only probes whether the group whose
    // id is the browser's pid still has a live process.
    EXPECT_EQ(kill(-group, 0), 0);
    browser_.reset();
    // After destruction every process of that group must be gone, which kill reports as ESRCH;
    // WaitUntil polls because the shutdown takes time.
    EXPECT_TRUE(WaitUntil([&] { return kill(-group, 0) != 0 && errno == ESRCH; }, kBound));
}

}  // namespace
}  // namespace gw::test
