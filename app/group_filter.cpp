/*
 * Runs the groups dialog's name filter on a worker thread that sleeps until the shared generation
 * counter moves past the last generation it handled. SetFilter, Reload and Stop change the
 * mutex-guarded request, bump the counter and wake the worker. The worker copies the request under
 * the lock, reloads and sorts the list file outside it when asked, then walks the names and
 * publishes the matches for Take. A walk keeps re-reading the counter, so a newer request abandons
 * it.
 */
#include "app/group_filter.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace gw {
namespace {

// A walk looks for a newer filter text this often.
constexpr size_t kNamesBetweenChecks = 100;
constexpr size_t kMaxListLine = 1023;

}  // namespace

// An empty text, or any starting with '*', shows every name; otherwise a case-sensitive substring
// test, so "comp" matches "alt.comp.misc".
bool MatchesFilter(const std::string& name, const std::string& filter) {
    if (filter.empty() || filter.front() == '*') return true;
    return name.find(filter) != std::string::npos;
}

GroupFilter::GroupFilter(std::string listPath) : listPath_(std::move(listPath)) {}

GroupFilter::~GroupFilter() {
    Stop();
}

void GroupFilter::Start() {
    thread_ = std::thread([this] { Run(); });
}

void GroupFilter::SetFilter(const std::string& text) {
    {
        MutexLock lock(mutex_);
        // An unchanged text neither bumps the generation nor restarts a walk.
        if (text == filter_) return;
        filter_ = text;
    }
    ++generation_;
    wake_.notify_one();
}

void GroupFilter::Reload() {
    {
        MutexLock lock(mutex_);
        reload_ = true;
    }
    ++generation_;
    wake_.notify_one();
}

std::optional<std::vector<std::string>> GroupFilter::Take() {
    MutexLock lock(mutex_);
    // Hands the result over and leaves none, so each finished walk is taken at most once.
    return std::exchange(result_, std::nullopt);
}

void GroupFilter::Stop() {
    {
        MutexLock lock(mutex_);
        stop_ = true;
    }
    ++generation_;
    wake_.notify_one();
    // joinable is false for a filter never started or already joined, so the destructor's call
    // after an explicit Stop does nothing more.
    if (thread_.joinable()) thread_.join();
}

void GroupFilter::Run() {
    // Starting at 0 while generation_ starts at 1 makes the first pass run at once, and reload_
    // starting true makes it load the file.
    std::uint64_t shown = 0;  // the generation of the last walk finished
    for (;;) {
        std::string text;
        bool reload = false;
        {
            MutexLock lock(mutex_);
            while (!stop_ && generation_.load() == shown) wake_.wait(lock.native());
            if (stop_) return;
            shown = generation_.load();
            text = filter_;
            reload = std::exchange(reload_, false);
        }
        // The file is read outside the lock, so SetFilter and Take never wait on disk input.
        if (reload) Load();
        // With no readable list nothing is published, so Take keeps returning none.
        if (!listRead_) continue;
        auto matches = Walk(text, shown);
        if (!matches) continue;
        MutexLock lock(mutex_);
        result_ = std::move(matches);
    }
}

void GroupFilter::Load() {
    std::ifstream in(listPath_);
    listRead_ = in.is_open();
    names_.clear();
    loaded_.store(0);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are cut to 1023 characters and only the text before the first space is kept:
        // "alt.test 12 1 y" yields "alt.test".
        line.resize(std::min(line.size(), kMaxListLine));
        names_.push_back(line.substr(0, line.find(' ')));
        loaded_.store(static_cast<std::uint32_t>(names_.size()), std::memory_order_relaxed);
    }
    std::sort(names_.begin(), names_.end());
}

std::optional<std::vector<std::string>> GroupFilter::Walk(const std::string& text,
                                                          std::uint64_t generation) {
    std::vector<std::string> matches;
    for (size_t at = 0; at < names_.size(); ++at) {
        // Checked at names 0, 100, 200 and so on, which bounds how long a stale walk runs.
        if (at % kNamesBetweenChecks == 0 && generation_.load() != generation) return std::nullopt;
        if (MatchesFilter(names_[at], text)) matches.push_back(names_[at]);
    }
    return matches;
}

}  // namespace gw
