// The control page in headless Chromium, served by a control server on a loopback port: opening
// it, logging in through its form, reading and pressing what it shows, and saving pictures of it
// when GW_SCREENSHOT_DIR names a directory. Every test ends with the page having reported no
// script error and no breach of its content security policy.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "control_fixture.h"
#include "devtools_browser.h"
#include "temp_dir.h"

namespace gw::test {

inline constexpr auto kPageBound = std::chrono::seconds(20);

class PageFixture : public ControlFixture {
  protected:
    void SetUp() override {
        if (!DevToolsBrowser::Installed()) {
            GTEST_SKIP() << DevToolsBrowser::kChromium << " is not installed";
        }
        ASSERT_NO_FATAL_FAILURE(StartServer());
        browser = std::make_unique<DevToolsBrowser>();
        base = "http://127.0.0.1:" + std::to_string(server->port());
    }

    void TearDown() override {
        if (browser) {
            EXPECT_EQ(browser->PageErrors(), std::vector<std::string>{});
        }
    }

    // A JavaScript string literal of `text`.
    static std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

    nlohmann::json Js(const std::string& expression) { return browser->Evaluate(expression); }
    // Whether the expression comes true within the bound.
    bool Shows(const std::string& expression) { return browser->WaitFor(expression, kPageBound); }
    std::string Text(const std::string& selector) {
        return Js("(document.querySelector(" + Quoted(selector) + ") || {}).textContent || ''")
            .get<std::string>();
    }
    bool Visible(const std::string& selector) {
        return Js("(e => !!e && e.offsetParent !== null)(document.querySelector(" +
                  Quoted(selector) + "))") == true;
    }
    void Click(const std::string& selector) {
        ASSERT_EQ(Js("(e => { if (!e) return false; e.click(); return true; })"
                     "(document.querySelector(" +
                     Quoted(selector) + "))"),
                  true)
            << "nothing to click at " << selector;
    }

    // Loads the page; it then shows either its login form or the program.
    void OpenPage() {
        browser->Navigate(base + "/");
        ASSERT_TRUE(
            Shows("!document.getElementById('login-view').hidden || "
                  "!document.getElementById('main-view').hidden"));
    }
    void SubmitLogin(const std::string& user, const std::string& password) {
        Js("document.getElementById('login-user').value = " + Quoted(user) +
           "; document.getElementById('login-password').value = " + Quoted(password) +
           "; document.getElementById('login-form').requestSubmit()");
    }
    bool LoggedIn() { return Js("!document.getElementById('main-view').hidden") == true; }
    void LogInThroughThePage() {
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        SubmitLogin(kUser, kPassword);
        ASSERT_TRUE(Shows("!document.getElementById('main-view').hidden")) << Text("#login-error");
    }

    // Saves the page as it is shown as <name>.png when GW_SCREENSHOT_DIR is set.
    void Picture(const std::string& name) {
        const char* directory = std::getenv("GW_SCREENSHOT_DIR");
        if (directory && *directory) {
            WriteFile(std::filesystem::path(directory) / (name + ".png"), browser->Screenshot());
        }
    }

    std::unique_ptr<DevToolsBrowser> browser;
    std::string base;
};

}  // namespace gw::test
