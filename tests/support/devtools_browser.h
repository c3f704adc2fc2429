// Headless Chromium driven over its DevTools protocol, for tests of pages: the browser reads
// commands on its descriptor 3 and writes replies and events on its descriptor 4, each message
// JSON ended by a NUL byte. One page (target) per browser. Every wait is bounded; a command that
// fails or outlasts its bound throws std::runtime_error. The destructor kills the browser's
// whole process group and removes its profile. Used by one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace gw::test {

class DevToolsBrowser {
  public:
    static constexpr const char* kChromium = "/usr/bin/chromium";
    static constexpr std::chrono::seconds kCommandBound{30};

    static bool Installed();

    // Starts the browser with an empty page of `width` x `height` CSS pixels.
    explicit DevToolsBrowser(int width = 1280, int height = 800);
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    // Loads `url` and waits for its load event.
    void Navigate(const std::string& url);
    // The value of a JavaScript expression, a promise awaited; throws when it threw.
    nlohmann::json Evaluate(const std::string& expression);
    // Evaluates `expression` again and again until it is true; false once `bound` has passed.
    bool WaitFor(const std::string& expression, std::chrono::milliseconds bound);
    // Sets the files of the file input that `selector` finds, as if the user had chosen them.
    void SetInputFiles(const std::string& selector,
                       const std::vector<std::filesystem::path>& files);
    // Lays the page out at this width and height; `phone` also emulates a touch screen.
    void SetViewport(int width, int height, bool phone = false);
    // The page as it is shown, as a PNG file's bytes.
    std::string Screenshot();
    // Uncaught exceptions and console errors the page has reported so far (a refused script or
    // style among them), one line each; HTTP error answers are not among them.
    std::vector<std::string> PageErrors();
    pid_t pid() const { return pid_; }

    // A protocol command to the page's session; returns its result.
    nlohmann::json Command(const std::string& method,
                           nlohmann::json params = nlohmann::json::object());

  private:
    nlohmann::json Send(const std::string& method, nlohmann::json params, bool toPage);
    // The next message from the browser; throws after the deadline or when the browser has gone.
    nlohmann::json Receive(std::chrono::steady_clock::time_point deadline);
    void Keep(nlohmann::json event);
    void WaitForEvent(const std::string& method, std::chrono::steady_clock::time_point deadline);
    void Stop();

    TempDir profile_;
    pid_t pid_ = -1;        // also the process group of the browser and its helpers
    int commands_fd_ = -1;  // ours to write; the browser's descriptor 3
    int replies_fd_ = -1;   // ours to read; the browser's descriptor 4
    std::string received_;  // bytes read that do not yet end a message
    int next_id_ = 1;
    std::string session_;
    std::deque<nlohmann::json> events_;  // events not yet waited for
    std::vector<std::string> page_errors_;
};

}  // namespace gw::test
