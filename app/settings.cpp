/*
 * Holds the helpers that surround AppSettings: the credential key of a server, the map from a
 * Setting to the AppSettings member that holds its DWORD, and the DownloadRules snapshot taken
 * from the settings. SettingsBoard keeps the latest snapshot behind a mutex. Publish swaps in a
 * new snapshot, and Rules hands out a shared pointer to it. A reader keeps the snapshot it was
 * given alive and unchanged, even while a newer one is published. LocalPath turns backslashes in a
 * stored path into slashes.
 */
#include "app/settings.h"

#include <algorithm>

namespace gw {

std::string ServerCredential(const std::string& host) {
    return "server:" + host;
}

// A linear search of a fixed list; a DWORD member added to AppSettings needs an entry here, or
// FieldOf returns null for it and FillDwords and the dialogs cannot reach it.
std::uint32_t AppSettings::*FieldOf(Setting setting) {
    struct DwordField {
        Setting setting;
        std::uint32_t AppSettings::*field;
    };
    // Only the DWORD settings held in AppSettings are listed; texts, the control server's values
    // and every per-server value give null.
    static constexpr DwordField kFields[] = {
        {Setting::kAuto, &AppSettings::autoMode},
        {Setting::kDebug, &AppSettings::debug},
        {Setting::kMaxSpammer, &AppSettings::maxSpammer},
        {Setting::kMaxFileSize, &AppSettings::maxFileSize},
        {Setting::kMinFileSize, &AppSettings::minFileSize},
        {Setting::kDbasePurge, &AppSettings::dbasePurge},
        {Setting::kDetail, &AppSettings::detail},
        {Setting::kAutoStart, &AppSettings::autoStart},
        {Setting::kAutoStop, &AppSettings::autoStop},
        {Setting::kDirectory, &AppSettings::directory},
        {Setting::kRecycle, &AppSettings::recycle},
        {Setting::kMaxRecords, &AppSettings::maxRecords},
        {Setting::kSaveDescriptions, &AppSettings::saveDescriptions},
        {Setting::kThreads, &AppSettings::threads},
        {Setting::kPauseHopeless, &AppSettings::pauseHopeless},
        {Setting::kRetries, &AppSettings::retries},
        {Setting::kFullVerify, &AppSettings::fullVerify},
        {Setting::kKeepSetFiles, &AppSettings::keepSetFiles},
        {Setting::kWebEnabled, &AppSettings::webEnabled},
        {Setting::kWebThreads, &AppSettings::webThreads},
        {Setting::kWebPort, &AppSettings::webPort},
        {Setting::kWebAccessEnabled, &AppSettings::webAccessEnabled},
    };
    for (const DwordField& field : kFields) {
        if (field.setting == setting) return field.field;
    }
    return nullptr;
}

DownloadRules RulesOf(const AppSettings& settings) {
    DownloadRules rules;
    // Flags become bools by testing against zero, so a stored DIRECTORY of 2 still turns group
    // directories on.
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
    // The snapshot is built before the lock is taken, so the lock is held only while the pointer
    // is swapped.
    auto rules = std::make_shared<const DownloadRules>(RulesOf(settings));
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

std::shared_ptr<const DownloadRules> SettingsBoard::Rules() const {
    // Only the pointer is copied under the lock; the snapshot it points to is const and may be
    // read without it.
    std::lock_guard lock(mutex_);
    return rules_;
}

std::string LocalPath(std::string path) {
    // For example "dl\sub\" becomes "dl/sub/"; nothing else in the path is changed.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace gw
