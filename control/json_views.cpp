/*
 * Builds the JSON shapes of the backend's status, jobs and log lines, and wraps JSON bodies into
 * ApiReply values with a status code. Each Json function copies fields one to one into
 * nlohmann::json objects. JsonText is where they become text, so replies and event data are
 * written the same way.
 */
#include "control/json_views.h"

namespace gw::control {

using nlohmann::json;

json StatusJson(const StatusView& status) {
    json workers = json::array();
    for (const WorkerView& worker : status.workers) {
        workers.push_back(
            {{"slot", worker.slot}, {"file", worker.file}, {"progress", worker.progress}});
    }
    return {{"state", status.state},
            {"bytes_per_second", status.bytesPerSecond},
            {"bytes_received", status.bytesReceived},
            {"free_disk_bytes", status.freeDiskBytes},
            {"speed_limit", status.speedLimit},
            {"workers", std::move(workers)}};
}

json JobsJson(const std::vector<JobView>& jobs) {
    json list = json::array();
    for (const JobView& job : jobs) {
        // seconds_left is null when the job has no estimate, and stage is the name that
        // JobStageName gives.
        list.push_back({{"id", job.id},
                        {"name", job.name},
                        {"category", job.category},
                        {"stage", JobStageName(job.stage)},
                        {"stage_text", job.stageText},
                        {"failure", job.failure},
                        {"total_bytes", job.totalBytes},
                        {"done_bytes", job.doneBytes},
                        {"percent", job.percent},
                        {"seconds_left", job.secondsLeft ? json(*job.secondsLeft) : json()},
                        {"storage", job.storage},
                        {"files", job.files},
                        {"missing_articles", job.missingArticles}});
    }
    return {{"jobs", std::move(list)}};
}

json LogJson(const std::vector<LogLine>& lines) {
    json list = json::array();
    for (const LogLine& line : lines)
        list.push_back({{"number", line.number}, {"text", line.text}});
    return {{"lines", std::move(list)}};
}

std::string JsonText(const json& value) {
    // The output is compact (indent -1), non-ASCII text is written as is rather than escaped, and
    // invalid UTF-8 is replaced instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

ApiReply JsonReply(int status, const json& body) {
    ApiReply reply;
    reply.status = status;
    reply.body = JsonText(body);
    return reply;
}

ApiReply ErrorReply(int status, const std::string& text) {
    return JsonReply(status, {{"error", text}});
}

ApiReply WrongMethodReply(std::string allowed) {
    ApiReply reply = ErrorReply(405, "method not allowed");
    // The error body stays as it is; only the Allow header is added.
    reply.headers.emplace_back("Allow", std::move(allowed));
    return reply;
}

}  // namespace gw::control
