#include "app/scanned_sets.h"

#include <algorithm>
#include <filesystem>

#include "nzb/nzb_repair_outlook.h"
#include "postproc/repair_set.h"

namespace gw {
namespace {

bool HasPar2(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return NzbFileKindOf(name).IsPar2(); });
}

}  // namespace

void ScannedSets::OnSet(SetHandler handler) {
    MutexLock lock(mutex_);
    handler_ = std::move(handler);
}

void ScannedSets::FileStarted(int worker, const std::string& group, const std::string& path) {
    if (worker < 0 || worker >= kWorkerCount) return;
    MutexLock lock(mutex_);
    if (!handler_) return;
    Started& started = started_[static_cast<size_t>(worker)];
    started.group = group;
    started.paths.push_back(path);
}

void ScannedSets::PostEnded(int worker, bool completed) {
    if (worker < 0 || worker >= kWorkerCount) return;
    MutexLock lock(mutex_);
    Started started = std::move(started_[static_cast<size_t>(worker)]);
    started_[static_cast<size_t>(worker)] = {};
    if (!completed) return;
    for (const std::string& path : started.paths) {
        const std::filesystem::path file(path);
        files_[{started.group, file.parent_path().string()}].push_back(file.filename().string());
    }
}

void ScannedSets::EndRun() {
    SetHandler handler;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> files;
    {
        MutexLock lock(mutex_);
        handler = handler_;
        files.swap(files_);
    }
    if (!handler) return;
    for (const auto& [where, names] : files) {
        for (const NamedSet& set : GroupIntoSets(names)) {
            if (HasPar2(set.names)) handler(where.second, set.names);
        }
    }
}

}  // namespace gw
