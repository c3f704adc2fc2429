/*
 * Answers the JSON API by splitting the path after "/api/v1/" into segments. A single segment
 * names a resource, which is looked up in kRoutes by name and method; HEAD is served as GET, and a
 * 405 lists the methods a known name takes. Three segments steer a job ("jobs/<id>/<action>") or
 * abort a worker ("workers/<slot>/abort"), and these take POST only. Every other path shape is
 * 404, and errors come back as JSON bodies.
 */
#include "control/json_api.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "control/json_views.h"
#include "control/nzb_upload.h"

namespace gw::control {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "/api/v1/";
// A log request without a "lines" query argument gets this many lines; kMaxLogLines caps any
// number asked for, so "lines=5000" gives 1000.
constexpr std::size_t kDefaultLogLines = 100;
constexpr std::size_t kMaxLogLines = 1000;

ApiReply OkReply() {
    return JsonReply(200, {{"ok", true}});
}

ApiReply NotFound() {
    return ErrorReply(404, "not found");
}

// Decimal digits only, nothing else, no overflow.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // The minus sign is checked by hand because from_chars accepts one for signed types; "7x"
    // fails because at stops short of end, and an empty text fails too.
    if (text.empty() || text.front() == '-' || error != std::errc() || at != end) return {};
    return value;
}

// Splits what follows the prefix at each slash: "/api/v1/jobs/7/pause" gives "jobs", "7" and
// "pause", a trailing slash adds nothing ("queue/" gives "queue"), and "/api/v1/" gives no
// segment. The caller has already checked the prefix.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> parts;
    path.remove_prefix(kPrefix.size());
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::string FormField(const ApiRequest& request, const std::string& name) {
    auto field = request.form.find(name);
    // A missing field reads as empty, which for "category" means no category.
    return field == request.form.end() ? std::string() : field->second;
}

bool IsCategory(ControlBackend& backend, const std::string& name) {
    // An empty name and "*" are accepted without asking the backend.
    if (name.empty() || name == "*") return true;
    for (const Category& category : backend.Categories()) {
        if (category.name == name) return true;
    }
    return false;
}

ApiReply AddJob(const ApiRequest& request, ControlBackend& backend, const ControlOptions& options) {
    const Upload* upload = nullptr;
    for (const Upload& candidate : request.uploads) {
        // There is no break, so when several uploads use "nzbfile", the last one is taken.
        if (candidate.field == "nzbfile") upload = &candidate;
    }
    if (!upload) return ErrorReply(400, "no NZB file in the form field \"nzbfile\"");
    const std::string category = FormField(request, "category");
    // The category is checked before the upload is read, so a bad category fails without unpacking
    // or parsing the file.
    if (!IsCategory(backend, category)) return ErrorReply(400, "no category \"" + category + "\"");
    auto checked = CheckNzbUpload(*upload, options.maxUpload);
    if (!checked) return ErrorReply(400, checked.error());
    auto id = backend.AddNzb(checked->fileName, checked->document, category);
    if (!id) return ErrorReply(400, id.error());
    // Replies 201 with the backend's id for the new job.
    return JsonReply(201, {{"id", *id}});
}

ApiReply SpeedLimit(ControlBackend& backend) {
    return JsonReply(200, {{"bytes_per_second", backend.Status().speedLimit}});
}

ApiReply SetSpeedLimit(const ApiRequest& request, ControlBackend& backend) {
    auto limit = ParseNumber<std::uint64_t>(FormField(request, "bytes_per_second"));
    if (!limit) return ErrorReply(400, "bytes_per_second must be a whole number of bytes");
    backend.SetSpeedLimit(*limit);
    // The reply carries the limit as the backend's status now reports it, not the number that was
    // sent.
    return SpeedLimit(backend);
}

ApiReply Log(const ApiRequest& request, ControlBackend& backend) {
    std::size_t count = kDefaultLogLines;
    if (auto lines = request.query.find("lines"); lines != request.query.end()) {
        auto parsed = ParseNumber<std::size_t>(lines->second);
        if (!parsed) return ErrorReply(400, "lines must be a whole number");
        // Zero is accepted and asks for no lines.
        count = std::min(*parsed, kMaxLogLines);
    }
    return JsonReply(200, LogJson(backend.LogLines(0, count)));
}

std::optional<JobAction> ParseJobAction(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, JobAction>, 5> kActions{{
        {"pause", JobAction::kPause},
        {"resume", JobAction::kResume},
        {"delete", JobAction::kDelete},
        {"up", JobAction::kMoveUp},
        {"down", JobAction::kMoveDown},
    }};
    for (const auto& [actionName, action] : kActions) {
        if (actionName == name) return action;
    }
    return {};
}

ApiReply SteerJob(std::string_view idText, std::string_view actionName, ControlBackend& backend) {
    auto id = ParseNumber<std::int64_t>(idText);
    auto action = ParseJobAction(actionName);
    // An id that is not a non-negative number, or an unknown action, is treated like a path that
    // does not exist.
    if (!id || !action) return NotFound();
    if (!backend.SteerJob(*id, *action))
        return ErrorReply(404, "no such job, or it cannot do that");
    return OkReply();
}

ApiReply AbortWorker(std::string_view slotText, ControlBackend& backend) {
    auto slot = ParseNumber<int>(slotText);
    // A negative or unreadable slot fails parsing and gets the same 404 as a slot the backend does
    // not know.
    if (!slot || !backend.AbortWorker(*slot)) return ErrorReply(404, "no such worker");
    return OkReply();
}

struct Route {
    std::string_view name;
    std::string_view method;
    ApiReply (*answer)(const ApiRequest&, ControlBackend&, const ControlOptions&);
};

// A name appears once per method. AnswerNamedRoute walks the whole table, so the order matters
// only for the Allow header: DELETE on "queue" gets "GET, POST".
constexpr std::array<Route, 9> kRoutes{{
    {"status", "GET",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         return JsonReply(200, StatusJson(backend.Status()));
     }},
    {"queue", "GET",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         return JsonReply(200, JobsJson(backend.Queue()));
     }},
    {"queue", "POST", AddJob},
    {"history", "GET",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         return JsonReply(200, JobsJson(backend.History()));
     }},
    {"pause", "POST",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         backend.PauseAll(true);
         return OkReply();
     }},
    {"resume", "POST",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         backend.PauseAll(false);
         return OkReply();
     }},
    {"speed-limit", "GET",
     [](const ApiRequest&, ControlBackend& backend, const ControlOptions&) {
         return SpeedLimit(backend);
     }},
    {"speed-limit", "POST",
     [](const ApiRequest& request, ControlBackend& backend, const ControlOptions&) {
         return SetSpeedLimit(request, backend);
     }},
    {"log", "GET",
     [](const ApiRequest& request, ControlBackend& backend, const ControlOptions&) {
         return Log(request, backend);
     }},
}};

ApiReply AnswerNamedRoute(std::string_view name, const ApiRequest& request, ControlBackend& backend,
                          const ControlOptions& options) {
    std::string_view method = request.method;
    if (method == "HEAD") method = "GET";
    std::string allowed;
    for (const Route& route : kRoutes) {
        if (route.name != name) continue;
        if (route.method == method) return route.answer(request, backend, options);
        allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
    }
    // A name with no entry at all gets 404; a name known only under other methods gets 405 with
    // the list of those methods.
    return allowed.empty() ? NotFound() : WrongMethodReply(allowed);
}

}  // namespace

ApiReply AnswerJsonApi(const ApiRequest& request, ControlBackend& backend,
                       const ControlOptions& options) {
    if (!request.path.starts_with(kPrefix)) return NotFound();
    const std::vector<std::string_view> parts = Segments(request.path);
    if (parts.size() == 1) return AnswerNamedRoute(parts[0], request, backend, options);
    const bool steering = parts.size() == 3 && (parts[0] == "jobs" || parts[0] == "workers");
    // Only "abort" is an action for workers; any other action under "workers" is 404.
    if (!steering || (parts[0] == "workers" && parts[2] != "abort")) return NotFound();
    // The method is checked after the path's shape but before the id, so GET /api/v1/jobs/x/pause
    // is 405, not 404.
    if (request.method != "POST") return WrongMethodReply("POST");
    if (parts[0] == "jobs") return SteerJob(parts[1], parts[2], backend);
    return AbortWorker(parts[1], backend);
}

}  // namespace gw::control
