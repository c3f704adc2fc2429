/*
 * Drives a headless Chromium over its DevTools pipe: one socket pair carries commands in on the
 * browser's descriptor 3, another carries replies out on descriptor 4, and each message is JSON
 * ended by a NUL byte. Send writes a command with a fresh id and reads until the reply with that
 * id arrives; messages without an id are events that Keep stores and scans for page problems. The
 * constructor creates a page target, attaches a flattened session and enables the domains, after
 * which Command tags messages with that session. Stop kills the browser's process group and closes
 * both channels; the destructor and a failed constructor call it.
 */
#include "devtools_browser.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "group_spawn.h"
#include "wait_until.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The browser's end of each channel must sit above the descriptors it is moved to.
constexpr int kFirstFreeDescriptor = 5;
// Keeps memory bounded; once full, the oldest event is dropped first.
constexpr size_t kEventsKept = 1000;
// WaitFor re-evaluates its expression at this interval.
constexpr auto kPollStep = std::chrono::milliseconds(50);
// Stop waits at most this long to reap the killed browser.
constexpr auto kExitBound = std::chrono::seconds(10);

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A connected pair: ours at [0], the browser's (above its target descriptor) at [1].
void MakeChannel(int ends[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    // F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 5; the original is closed after
    // the copy is taken.
    const int raised = fcntl(ends[1], F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    close(ends[1]);
    ends[1] = raised;
    if (raised < 0) throw std::runtime_error("fcntl failed");
}

std::string DecodeBase64(const std::string& text) {
    // Every 4 characters decode to 3 bytes; EVP_DecodeBlock counts padding as zero bytes, so a
    // 4-character text ending in "=" yields 3, less 1 padding, keeping 2.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) throw std::runtime_error("the browser sent bad base64");
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

// One line for an uncaught exception or a console message worth failing a test over.
std::string ProblemOf(const json& event) {
    // value() with defaults yields empty strings for missing fields instead of throwing.
    const std::string method = event.value("method", "");
    const json& params = event.value("params", json::object());
    if (method == "Runtime.exceptionThrown") {
        const json& details = params.value("exceptionDetails", json::object());
        const json& exception = details.value("exception", json::object());
        // Prefers the exception's description, then the details' text, then the word "exception".
        return exception.value("description", details.value("text", "exception"));
    }
    if (method == "Log.entryAdded") {
        const json& entry = params.value("entry", json::object());
        // A refused HTTP request is the page's to handle (a 401 brings the login form).
        if (entry.value("level", "") == "error" && entry.value("source", "") != "network") {
            return entry.value("text", "") + " (" + entry.value("url", "") + ")";
        }
    }
    if (method == "Runtime.consoleAPICalled" && params.value("type", "") == "error") {
        std::string text = "console.error:";
        for (const json& argument : params.value("args", json::array())) {
            // Each argument contributes its description, else the JSON dump of its value, so a
            // string argument shows in quotes.
            text += " " + argument.value("description", argument.value("value", json()).dump());
        }
        return text;
    }
    // An empty string means the event is no problem; Keep relies on this.
    return "";
}

}  // namespace

bool DevToolsBrowser::Installed() {
    // Tests can check this to skip when the browser binary is not executable.
    return access(kChromium, X_OK) == 0;
}

DevToolsBrowser::DevToolsBrowser(int width, int height) {
    int commands[2], replies[2];
    // Commands go to the browser's descriptor 3, replies come from its descriptor 4.
    MakeChannel(commands);
    MakeChannel(replies);
    commands_fd_ = commands[0];
    replies_fd_ = replies[0];

    const std::vector<std::string> argv = {
        kChromium,
        "--headless=new",
        "--remote-debugging-pipe",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--hide-scrollbars",
        "--mute-audio",
        "--user-data-dir=" + (profile_ / "profile").string(),
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "about:blank"};
    std::string failure;
    try {
        pid_ = SpawnInGroup(argv, profile_ / "browser.log", {{commands[1], 3}, {replies[1], 4}});
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    // Our copies of the browser's ends are closed either way, so a dead browser shows as end of
    // file on replies_fd_.
    close(commands[1]);
    close(replies[1]);
    if (!failure.empty()) {
        Stop();
        throw std::runtime_error(failure);
    }

    try {
        // No session exists yet, so these commands go to the browser itself rather than a page.
        const json target = Send("Target.createTarget", {{"url", "about:blank"}}, false);
        // With flatten, session messages travel over the same pipe, tagged with the sessionId that
        // Command then adds.
        const json attached = Send("Target.attachToTarget",
                                   {{"targetId", target.at("targetId")}, {"flatten", true}}, false);
        session_ = attached.at("sessionId").get<std::string>();
        Command("Page.enable");
        Command("Runtime.enable");
        Command("Log.enable");
        SetViewport(width, height);
    } catch (...) {
        Stop();
        throw;
    }
}

DevToolsBrowser::~DevToolsBrowser() {
    Stop();
}

void DevToolsBrowser::Stop() {
    if (pid_ > 0) {
        // A negative pid signals the whole process group, so the browser's helper processes die
        // with it.
        kill(-pid_, SIGKILL);
        WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, kExitBound);
        // pid_ is cleared even if reaping timed out, and the closed descriptors are reset so a
        // repeated Stop does nothing.
        pid_ = -1;
    }
    if (commands_fd_ >= 0) close(commands_fd_);
    if (replies_fd_ >= 0) close(replies_fd_);
    commands_fd_ = replies_fd_ = -1;
}

json DevToolsBrowser::Command(const std::string& method, json params) {
    return Send(method, std::move(params), true);
}

json DevToolsBrowser::Send(const std::string& method, json params, bool toPage) {
    // One deadline covers both sending the command and waiting for its reply.
    const auto deadline = Clock::now() + kCommandBound;
    // Ids only grow, so a late reply to an earlier command that timed out is skipped below.
    const int id = next_id_++;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (toPage) message["sessionId"] = session_;
    std::string bytes = message.dump();
    // The NUL byte ends each message on the pipe; Receive splits on it too.
    bytes.push_back('\0');
    // send may take only part of the bytes, so it repeats until all are sent.
    for (size_t sent = 0; sent < bytes.size();) {
        pollfd ready{commands_fd_, POLLOUT, 0};
        if (poll(&ready, 1, RemainingMs(deadline)) <= 0) {
            throw std::runtime_error(method + ": the browser takes no commands");
        }
        // MSG_NOSIGNAL turns writing to a closed browser into EPIPE instead of a SIGPIPE that
        // would end the test.
        const ssize_t n =
            send(commands_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw std::runtime_error(method + ": the browser has gone");
        }
        if (n > 0) sent += static_cast<size_t>(n);
    }
    for (;;) {
        json reply = Receive(deadline);
        // Messages without an id are events, kept for WaitForEvent and PageErrors.
        if (!reply.contains("id")) {
            Keep(std::move(reply));
            continue;
        }
        if (reply.at("id") != id) continue;
        if (reply.contains("error")) {
            throw std::runtime_error(method + ": " + reply["error"].value("message", reply.dump()));
        }
        return reply.value("result", json::object());
    }
}

json DevToolsBrowser::Receive(Clock::time_point deadline) {
    for (;;) {
        const size_t end = received_.find('\0');
        if (end != std::string::npos) {
            // Parsing without exceptions yields a discarded value on bad JSON; the message and its
            // NUL are removed either way.
            json message = json::parse(received_.substr(0, end), nullptr, false);
            received_.erase(0, end + 1);
            if (message.is_discarded()) throw std::runtime_error("the browser sent bad JSON");
            return message;
        }
        pollfd ready{replies_fd_, POLLIN, 0};
        if (poll(&ready, 1, RemainingMs(deadline)) <= 0) {
            throw std::runtime_error("the browser did not answer in time");
        }
        char buffer[65536];
        const ssize_t n = read(replies_fd_, buffer, sizeof buffer);
        // End of file means the browser closed its end; its log is added to the message.
        if (n == 0 || (n < 0 && errno != EINTR)) {
            throw std::runtime_error("the browser has gone: " + ReadFile(profile_ / "browser.log"));
        }
        if (n > 0) received_.append(buffer, static_cast<size_t>(n));
    }
}

void DevToolsBrowser::Keep(json event) {
    std::string problem = ProblemOf(event);
    // A problem is kept even after its event leaves the bounded deque.
    if (!problem.empty()) page_errors_.push_back(std::move(problem));
    events_.push_back(std::move(event));
    if (events_.size() > kEventsKept) events_.pop_front();
}

void DevToolsBrowser::WaitForEvent(const std::string& method, Clock::time_point deadline) {
    for (;;) {
        // The oldest matching event is consumed, so each one satisfies only one wait.
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->value("method", "") == method) {
                events_.erase(it);
                return;
            }
        }
        json message = Receive(deadline);
        // A reply with an id arriving here has no waiting command and is dropped.
        if (!message.contains("id")) Keep(std::move(message));
    }
}

void DevToolsBrowser::Navigate(const std::string& url) {
    // Old load events are removed so one from an earlier page cannot satisfy this navigation's
    // wait.
    std::erase_if(events_,
                  [](const json& e) { return e.value("method", "") == "Page.loadEventFired"; });
    const json result = Command("Page.navigate", {{"url", url}});
    if (result.contains("errorText")) {
        throw std::runtime_error(url + ": " + result["errorText"].get<std::string>());
    }
    // The load wait gets a fresh bound, separate from the navigate command's.
    WaitForEvent("Page.loadEventFired", Clock::now() + kCommandBound);
}

json DevToolsBrowser::Evaluate(const std::string& expression) {
    const json result =
        Command("Runtime.evaluate",
                {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (result.contains("exceptionDetails")) {
        const json& details = result["exceptionDetails"];
        const json& exception = details.value("exception", json::object());
        throw std::runtime_error(expression + ": " +
                                 exception.value("description", details.value("text", "threw")));
    }
    // An undefined result comes back as JSON null.
    return result.value("result", json::object()).value("value", json());
}

bool DevToolsBrowser::WaitFor(const std::string& expression, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    // The expression is evaluated at least once even with a zero bound; an exception thrown by it
    // propagates instead of counting as false.
    while (Evaluate(expression) != true) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

void DevToolsBrowser::SetInputFiles(const std::string& selector,
                                    const std::vector<std::filesystem::path>& files) {
    // Depth 0 fetches only the root, enough to get its nodeId for the query.
    const json document = Command("DOM.getDocument", {{"depth", 0}});
    const json found = Command("DOM.querySelector", {{"nodeId", document.at("root").at("nodeId")},
                                                     {"selector", selector}});
    // querySelector reports nodeId 0 when nothing matches.
    if (found.value("nodeId", 0) == 0) throw std::runtime_error("no element " + selector);
    json paths = json::array();
    for (const auto& file : files) paths.push_back(file.string());
    Command("DOM.setFileInputFiles", {{"files", paths}, {"nodeId", found["nodeId"]}});
}

void DevToolsBrowser::SetViewport(int width, int height, bool phone) {
    Command("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", phone}});
    Command("Emulation.setTouchEmulationEnabled", {{"enabled", phone}});
}

std::string DevToolsBrowser::Screenshot() {
    const json shot = Command("Page.captureScreenshot", {{"format", "png"}});
    // The PNG arrives base64-encoded; the returned string holds the raw bytes.
    return DecodeBase64(shot.at("data").get<std::string>());
}

std::vector<std::string> DevToolsBrowser::PageErrors() {
    // Events that arrived since the last command are read by a command that needs no page.
    Send("Browser.getVersion", json::object(), false);
    // Problems are not cleared, so each call returns everything since the browser started.
    return page_errors_;
}

}  // namespace gw::test
