#include "app/settings.h"

#include <algorithm>

namespace gw {

std::string ServerCredential(const std::string& host) {
    return "server:" + host;
}

const ModeToggle* FindModeToggle(int command) {
    for (const ModeToggle& toggle : kModeToggles) {
        if (toggle.command == command) return &toggle;
    }
    return nullptr;
}

DownloadRules RulesOf(const AppSettings& settings) {
    DownloadRules rules;
    rules.detail = settings.detail != 0;
    rules.maxRecords = settings.maxRecords;
    rules.groupDirectories = settings.directory != 0;
    rules.downloadPath = settings.downloadPath;
    rules.minFileSize = settings.minFileSize;
    rules.maxFileSize = settings.maxFileSize;
    rules.saveDescriptions = settings.saveDescriptions != 0;
    rules.autoStop = settings.autoStop != 0;
    return rules;
}

void SettingsBoard::Publish(const AppSettings& settings) {
    auto rules = std::make_shared<const DownloadRules>(RulesOf(settings));
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

std::shared_ptr<const DownloadRules> SettingsBoard::Rules() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

std::string LocalPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace gw
