// The control page in headless Chromium, served on a loopback port: opening it, logging in
// through its form, reading and pressing what it shows, and saving pictures of it when
// GW_SCREENSHOT_DIR names a directory. A test ends with ExpectNoPageErrors: no script error and
// no breach of the page's content security policy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "devtools_browser.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace gw::test {

inline constexpr auto kPageBound = std::chrono::seconds(20);

class PageDriver {
  public:
    explicit PageDriver(std::uint16_t port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

    DevToolsBrowser& browser() { return browser_; }

    // A JavaScript string literal of `text`.
    static std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

    nlohmann::json Js(const std::string& expression) { return browser_.Evaluate(expression); }
    // Whether the expression comes true within the bound.
    bool Shows(const std::string& expression) { return browser_.WaitFor(expression, kPageBound); }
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
        browser_.Navigate(base_ + "/");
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
    void LogIn(const std::string& user, const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        SubmitLogin(user, password);
        ASSERT_TRUE(Shows("!document.getElementById('main-view').hidden")) << Text("#login-error");
    }

    // Saves the page as it is shown as <name>.png when GW_SCREENSHOT_DIR is set.
    void Picture(const std::string& name) {
        const char* directory = std::getenv("GW_SCREENSHOT_DIR");
        if (directory && *directory) {
            WriteFile(std::filesystem::path(directory) / (name + ".png"), browser_.Screenshot());
        }
    }

    void ExpectNoPageErrors() { EXPECT_EQ(browser_.PageErrors(), std::vector<std::string>{}); }

  private:
    std::string base_;
    DevToolsBrowser browser_;
};

}  // namespace gw::test
