/*
 * Jobs reach one pending deque in two ways: as queue jobs, from the queue's download callback and
 * from the jobs the queue reports at Start, or as scanned sets built here from files on disk. A
 * single thread takes one item at a time under the mutex, copies the settings of that moment,
 * marks itself busy and hands the set to ProcessSet along with the shared stop and tool-running
 * flags. Stop sets ending_ first, so no new work is accepted, then sets the stop flag and joins
 * the thread. Whatever is still in the deque is left unprocessed.
 */
#include "postproc/post_processor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "postproc/repair_set.h"

namespace gw {
namespace {

// par2 and the unpackers share the machine with the downloads; they inherit the thread's value.
constexpr int kProcessingNice = 10;

// Each file's index is its position in `names`. A file counts as complete only when its size can
// be read; with no names, the set is named after the directory.
NzbSet ScannedSet(const std::string& directory, const std::vector<std::string>& names) {
    NzbSet set;
    set.directory = directory;
    set.name = names.empty() ? directory : SetBaseName(names.front());
    for (const std::string& name : names) {
        NzbSetFile& file = set.files.emplace_back();
        file.index = static_cast<uint32_t>(set.files.size() - 1);
        file.name = name;
        file.kind = NzbFileKindOf(name);
        std::error_code error;
        file.size = std::filesystem::file_size(std::filesystem::path(directory) / name, error);
        file.complete = !error;
    }
    return set;
}

}  // namespace

PostProcessor::PostProcessor(std::shared_ptr<NzbQueue> queue, StageHandler onStage)
    : queue_(std::move(queue)), onStage_(std::move(onStage)) {}

PostProcessor::~PostProcessor() {
    Stop();
    // The callback captures `this`, so it is cleared here, after the thread has been joined.
    if (queue_) queue_->OnJobDownloaded(nullptr);
}

void PostProcessor::SetSettings(PostProcessSettings settings) {
    MutexLock lock(mutex_);
    settings_ = std::move(settings);
}

void PostProcessor::Start() {
    if (thread_.joinable()) return;
    if (queue_) {
        // The callback is attached before the leftover jobs are read, so a job that arrives both
        // ways is dropped by Enqueue's duplicate check.
        queue_->OnJobDownloaded([this](int64_t job) { Enqueue({job, std::nullopt}); });
        for (const int64_t job : queue_->JobsToProcess()) Enqueue({job, std::nullopt});
    }
    thread_ = std::thread(&PostProcessor::Run, this);
}

void PostProcessor::AddScannedSet(const std::string& directory,
                                  const std::vector<std::string>& names) {
    Enqueue({0, ScannedSet(directory, names)});
}

void PostProcessor::Enqueue(Work work) {
    {
        MutexLock lock(mutex_);
        if (ending_) return;
        // Scanned sets (job 0) are never duplicates. A job that is being processed is no longer in
        // pending_, so it can be queued again.
        const bool queued =
            work.job != 0 && std::any_of(pending_.begin(), pending_.end(),
                                         [&work](const Work& other) { return other.job == work.job; });
        if (queued) return;
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool PostProcessor::Pending() const {
    MutexLock lock(mutex_);
    return busy_ || !pending_.empty();
}

void PostProcessor::Stop() {
    {
        MutexLock lock(mutex_);
        // ending_ is set under the mutex so the wait predicate in Run cannot miss it; stop_ is
        // what the running tool watches.
        ending_ = true;
    }
    stop_.store(true);
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PostProcessor::Run() {
    // This lowers the priority of this thread only, not of the whole process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kProcessingNice);
    for (;;) {
        Work work;
        PostProcessSettings settings;
        {
            MutexLock lock(mutex_);
            wake_.wait(lock.native(), [this]() NO_THREAD_SAFETY_ANALYSIS {
                return ending_ || !pending_.empty();
            });
            // ending_ wins over pending work, so queued items stay untouched.
            if (ending_) return;
            work = std::move(pending_.front());
            pending_.pop_front();
            // The settings are copied under the lock, so a SetSettings call during processing
            // applies from the next set on.
            settings = settings_;
            busy_ = true;
        }
        Process(work, settings);
        // busy_ stays true from the pop until Process returns, so Pending() never sees an empty
        // deque and an idle thread while a set is being worked on.
        MutexLock lock(mutex_);
        busy_ = false;
    }
}

void PostProcessor::Process(const Work& work, const PostProcessSettings& settings) {
    // A queue job's set is looked up only now; if the queue no longer has it, the work is dropped.
    const std::optional<NzbSet> set = work.job != 0 ? queue_->SetOf(work.job) : work.scanned;
    if (!set) return;
    SetStage said = SetStage::kNone;
    SetProcessingHooks hooks;
    // The queue hears every report, including each new text, but onStage_ hears only changes of
    // stage. Because `said` starts at kNone, a first kNone report is not forwarded.
    hooks.stage = [&](SetStage stage, const std::string& text) {
        if (work.job != 0) queue_->SetStageOf(work.job, stage, text);
        if (stage == said) return;
        said = stage;
        if (onStage_) onStage_({set->name, stage, text});
    };
    if (work.job != 0) {
        // Only queue jobs can release volumes; for a scanned set this hook stays empty.
        hooks.releaseVolumes = [this, &work](const std::vector<uint32_t>& indexes) {
            return queue_->ReleaseVolumes(work.job, indexes);
        };
    }
    ProcessSet(*set, settings, hooks, stop_, toolRunning_);
}

}  // namespace gw
