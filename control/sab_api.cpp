#include "control/sab_api.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "control/nzb_upload.h"

namespace gw::control {
namespace {

using nlohmann::json;

constexpr std::string_view kJobIdPrefix = "gw_nzo_";
constexpr double kMegabyte = 1024.0 * 1024.0;

// A parameter from the query, else from the form: clients send either.
std::string Param(const ApiRequest& request, const std::string& name) {
    if (auto found = request.query.find(name); found != request.query.end()) return found->second;
    if (auto found = request.form.find(name); found != request.form.end()) return found->second;
    return {};
}

std::size_t Count(const std::string& text) {
    std::size_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

ApiReply Json(const json& body, int status = 200) {
    return {status, "application/json", body.dump(), {}};
}

ApiReply Error(const std::string& text) {
    return Json({{"status", false}, {"error", text}});
}

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "1.2 GB", "350.0 MB", "12 B", as the list's size columns show sizes.
std::string SizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
    return text;
}

// "h:mm:ss", what clients parse the time left from; "0:00:00" while unknown.
std::string ClockText(std::optional<std::int64_t> seconds) {
    const std::int64_t left = std::max<std::int64_t>(seconds.value_or(0), 0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                  static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
    return text;
}

// The status words those clients know.
const char* StatusWord(const JobView& job) {
    switch (job.stage) {
        case JobStage::kQueued:
            return "Queued";
        case JobStage::kDownloading:
            return "Downloading";
        case JobStage::kPaused:
            return "Paused";
        case JobStage::kVerifying:
            return "Verifying";
        case JobStage::kRepairing:
            return "Repairing";
        case JobStage::kUnpacking:
            return "Extracting";
        case JobStage::kDone:
            return "Completed";
        case JobStage::kFailed:
            return "Failed";
    }
    return "Queued";
}

// The slice [start, start + limit) of `items`; a limit of 0 means all.
template <typename T>
std::vector<T> Page(std::vector<T> items, const ApiRequest& request) {
    const std::size_t start = std::min(Count(Param(request, "start")), items.size());
    const std::size_t limit = Count(Param(request, "limit"));
    const std::size_t end = limit == 0 ? items.size() : std::min(items.size(), start + limit);
    return std::vector<T>(items.begin() + static_cast<std::ptrdiff_t>(start),
                          items.begin() + static_cast<std::ptrdiff_t>(end));
}

// Jobs named by `value`: a comma-separated list of ids.
std::vector<std::int64_t> NamedJobs(const std::string& value) {
    std::vector<std::int64_t> ids;
    std::size_t begin = 0;
    while (begin <= value.size()) {
        const std::size_t end = std::min(value.find(',', begin), value.size());
        if (auto id = JobIdFromText(value.substr(begin, end - begin))) ids.push_back(*id);
        begin = end + 1;
    }
    return ids;
}

ApiReply SteerNamedJobs(ControlBackend& backend, const std::vector<std::int64_t>& ids,
                        JobAction action) {
    json done = json::array();
    for (std::int64_t id : ids) {
        if (backend.SteerJob(id, action)) done.push_back(JobIdText(id));
    }
    return Json({{"status", !done.empty()}, {"nzo_ids", done}});
}

bool KnownCategory(const std::vector<Category>& categories, const std::string& name) {
    return std::any_of(categories.begin(), categories.end(),
                       [&](const Category& category) { return category.name == name; });
}

// Clients filter on the category they gave, "*" standing for none.
std::vector<JobView> InCategory(std::vector<JobView> jobs, const std::string& category) {
    if (category.empty()) return jobs;
    std::erase_if(jobs, [&](const JobView& job) { return job.category != category; });
    return jobs;
}

ApiReply Version() {
    return Json({{"version", kManagerApiVersion}});
}

ApiReply Config(ControlBackend& backend) {
    const StatusView status = backend.Status();
    json categories = json::array();
    categories.push_back({{"name", "*"},
                          {"order", 0},
                          {"pp", "3"},
                          {"script", "None"},
                          {"dir", ""},
                          {"priority", 0}});
    int order = 1;
    for (const Category& category : backend.Categories()) {
        // Relative to complete_dir, which is absolute: clients join the two.
        categories.push_back({{"name", category.name},
                              {"order", order++},
                              {"pp", ""},
                              {"script", "Default"},
                              {"dir", category.name},
                              {"priority", -100}});
    }
    const json misc = {{"complete_dir", status.downloadDirectory},
                       {"download_dir", status.downloadDirectory},
                       {"pre_check", false},
                       {"tv_categories", json::array()},
                       {"movie_categories", json::array()},
                       {"date_categories", json::array()},
                       {"enable_tv_sorting", false},
                       {"enable_movie_sorting", false},
                       {"enable_date_sorting", false}};
    return Json(
        {{"config", {{"misc", misc}, {"categories", categories}, {"servers", json::array()}}}});
}

ApiReply AddFile(const ApiRequest& request, ControlBackend& backend,
                 const ControlOptions& options) {
    const auto upload =
        std::find_if(request.uploads.begin(), request.uploads.end(),
                     [](const Upload& u) { return u.field == "name" || u.field == "nzbfile"; });
    if (upload == request.uploads.end()) return Error("expects a file in the field 'name'");
    std::string category = Param(request, "cat");
    if (category == "*" || category == "Default") category.clear();
    if (!category.empty() && !KnownCategory(backend.Categories(), category)) {
        return Error("no category " + category);
    }
    Upload named = *upload;
    if (const std::string nzbName = Param(request, "nzbname"); !nzbName.empty()) {
        named.fileName = nzbName;
    }
    const auto checked = CheckNzbUpload(named, options.maxUpload);
    if (!checked) return Error(checked.error());
    const auto added = backend.AddNzb(checked->fileName, checked->document, category);
    if (!added) return Error(added.error());
    // Priority -2 is "paused" to those clients.
    if (Param(request, "priority") == "-2") backend.SteerJob(*added, JobAction::kPause);
    return Json({{"status", true}, {"nzo_ids", {JobIdText(*added)}}});
}

json QueueSlot(const JobView& job, std::size_t index) {
    const std::uint64_t left = job.totalBytes - std::min(job.doneBytes, job.totalBytes);
    return {{"index", index},
            {"nzo_id", JobIdText(job.id)},
            {"filename", job.name},
            {"cat", job.category},
            {"status", StatusWord(job)},
            {"priority", "Normal"},
            {"mb", Fixed(static_cast<double>(job.totalBytes) / kMegabyte)},
            {"mbleft", Fixed(static_cast<double>(left) / kMegabyte)},
            {"size", SizeText(job.totalBytes)},
            {"sizeleft", SizeText(left)},
            {"percentage", std::to_string(job.percent)},
            {"timeleft", ClockText(job.secondsLeft)},
            {"script", "None"},
            {"labels", json::array()},
            {"password", ""},
            {"missing", job.missingArticles}};
}

ApiReply QueueList(const ApiRequest& request, ControlBackend& backend) {
    const StatusView status = backend.Status();
    const std::vector<JobView> all = InCategory(backend.Queue(), Param(request, "category"));
    std::uint64_t total = 0, left = 0;
    std::optional<std::int64_t> timeLeft = 0;
    for (const JobView& job : all) {
        total += job.totalBytes;
        left += job.totalBytes - std::min(job.doneBytes, job.totalBytes);
        timeLeft = job.secondsLeft && timeLeft ? std::optional(*timeLeft + *job.secondsLeft)
                                               : std::nullopt;
    }
    const std::vector<JobView> shown = Page(all, request);
    json slots = json::array();
    const std::size_t start = std::min(Count(Param(request, "start")), all.size());
    for (std::size_t i = 0; i < shown.size(); ++i) slots.push_back(QueueSlot(shown[i], start + i));
    const bool paused = status.state == "paused";
    json categories = json::array({"*"});
    for (const Category& category : backend.Categories()) categories.push_back(category.name);
    const json queue = {
        {"status", paused ? "Paused" : (all.empty() ? "Idle" : "Downloading")},
        {"paused", paused},
        {"speedlimit_abs", status.speedLimit == 0 ? "" : std::to_string(status.speedLimit)},
        {"kbpersec", Fixed(static_cast<double>(status.bytesPerSecond) / 1024)},
        {"speed", SizeText(status.bytesPerSecond)},
        {"mb", Fixed(static_cast<double>(total) / kMegabyte)},
        {"mbleft", Fixed(static_cast<double>(left) / kMegabyte)},
        {"size", SizeText(total)},
        {"sizeleft", SizeText(left)},
        {"timeleft", ClockText(timeLeft)},
        {"diskspace1", Fixed(static_cast<double>(status.freeDiskBytes) / (kMegabyte * 1024))},
        {"noofslots_total", all.size()},
        {"noofslots", shown.size()},
        {"start", start},
        {"limit", Count(Param(request, "limit"))},
        {"categories", categories},
        {"version", kManagerApiVersion},
        {"slots", slots}};
    return Json({{"queue", queue}});
}

json HistorySlot(const JobView& job) {
    return {{"nzo_id", JobIdText(job.id)},
            {"name", job.name},
            {"nzb_name", job.name + ".nzb"},
            {"category", job.category},
            {"status", StatusWord(job)},
            {"fail_message", job.stage == JobStage::kFailed ? job.failure : ""},
            {"bytes", job.totalBytes},
            {"downloaded", job.doneBytes},
            {"size", SizeText(job.totalBytes)},
            {"storage", job.storage},
            {"path", job.storage},
            {"download_time", 0},
            {"completed", 0},
            {"action_line", ""},
            {"script", "None"},
            {"stage_log", json::array()}};
}

ApiReply HistoryList(const ApiRequest& request, ControlBackend& backend) {
    std::vector<JobView> all = InCategory(backend.History(), Param(request, "category"));
    if (Param(request, "failed_only") == "1") {
        std::erase_if(all, [](const JobView& job) { return job.stage != JobStage::kFailed; });
    }
    std::uint64_t total = 0;
    for (const JobView& job : all) total += job.totalBytes;
    json slots = json::array();
    for (const JobView& job : Page(all, request)) slots.push_back(HistorySlot(job));
    return Json({{"history",
                  {{"noofslots", all.size()}, {"total_size", SizeText(total)}, {"slots", slots}}}});
}

// value=all, or =failed, names every ended job (or every failed one).
std::vector<std::int64_t> HistoryJobs(ControlBackend& backend, const std::string& value) {
    if (value != "all" && value != "failed") return NamedJobs(value);
    std::vector<std::int64_t> ids;
    for (const JobView& job : backend.History()) {
        if (value == "all" || job.stage == JobStage::kFailed) ids.push_back(job.id);
    }
    return ids;
}

ApiReply Queue(const ApiRequest& request, ControlBackend& backend) {
    const std::string name = Param(request, "name");
    const std::vector<std::int64_t> jobs = NamedJobs(Param(request, "value"));
    if (name == "delete") return SteerNamedJobs(backend, jobs, JobAction::kDelete);
    if (name == "pause") return SteerNamedJobs(backend, jobs, JobAction::kPause);
    if (name == "resume") return SteerNamedJobs(backend, jobs, JobAction::kResume);
    if (!name.empty()) return Error("not implemented");
    return QueueList(request, backend);
}

ApiReply History(const ApiRequest& request, ControlBackend& backend) {
    const std::string name = Param(request, "name");
    if (name == "delete") {
        return SteerNamedJobs(backend, HistoryJobs(backend, Param(request, "value")),
                              JobAction::kDelete);
    }
    if (!name.empty()) return Error("not implemented");
    return HistoryList(request, backend);
}

}  // namespace

std::string JobIdText(std::int64_t id) {
    return std::string(kJobIdPrefix) + std::to_string(id);
}

std::optional<std::int64_t> JobIdFromText(const std::string& text) {
    if (text.rfind(kJobIdPrefix, 0) != 0) return std::nullopt;
    std::int64_t id = 0;
    const char* begin = text.data() + kJobIdPrefix.size();
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, id);
    if (error != std::errc() || stop != end || begin == end || *begin == '-') return std::nullopt;
    return id;
}

ApiReply AnswerSabApi(const ApiRequest& request, ControlBackend& backend,
                      const ControlOptions& options) {
    const std::string mode = Param(request, "mode");
    if (mode == "version") return Version();
    if (mode == "get_config") return Config(backend);
    if (mode == "addfile") return AddFile(request, backend, options);
    if (mode == "queue") return Queue(request, backend);
    if (mode == "history") return History(request, backend);
    if (mode == "pause" || mode == "resume") {
        backend.PauseAll(mode == "pause");
        return Json({{"status", true}});
    }
    return Error("not implemented");
}

}  // namespace gw::control
