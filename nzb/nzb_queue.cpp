/*
 * Keeps the queue of NZB jobs in memory, mirrored in a database store, and hands their files to
 * workers one at a time as posts. Each Job holds its stored row, its parsed NZB document, and one
 * QueuedFile per listed file with a state per segment. Open rebuilds all of this from the store,
 * and Add appends a new job with a directory of its own. Workers report through NzbFileWork, which
 * calls ArticleEnded, Named and FileEnded, and each change is saved under mutex_. With a download
 * handler set, recovery volumes are held until ReleaseVolumes, and SetStageOf ends them as not
 * fetched once the set's stage is final.
 */
#include "nzb/nzb_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace gw {
namespace {

// The most " (n)" suffixes tried before the job gets no directory.
constexpr int kMaxDirectorySuffix = 1000;

// The NZB file's name without its directories, its extension and a "{{password}}", made safe
// as one directory name.
std::string JobName(const std::string& nzbPath) {
    std::string name = std::filesystem::path(nzbPath).filename().string();
    name.resize(name.size() - NzbExtensionLength(name));
    // The name is cut at the first "{{" unless that is its start, so "Show{{x}}" gives "Show"
    // while "{{x}}" stays whole.
    if (const size_t braces = name.find("{{"); braces != std::string::npos && braces > 0) {
        name.resize(braces);
    }
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and path separators become '_'; bytes of 128 and above are kept, so
        // UTF-8 names survive.
        if (byte < 32 || byte == 127 || c == '/' || c == '\\' || c == ':') c = '_';
    }
    // Names that would be empty, or would point at the current or parent directory, fall back to
    // "nzb".
    if (name.empty() || name == "." || name == "..") name = "nzb";
    return name;
}

// A new directory for the job: its name, or the name with " (2)", " (3)", ... when taken, so
// that two jobs never share one. Empty when none could be made.
std::string MakeJobDirectory(const std::string& downloadPath, const std::string& name) {
    std::error_code error;
    // Any error is ignored here: a parent that cannot be made shows up as mkdir failing below.
    std::filesystem::create_directories(downloadPath, error);
    std::string base = downloadPath;
    if (!base.empty() && base.back() != '/') base += '/';
    for (int suffix = 1; suffix <= kMaxDirectorySuffix; ++suffix) {
        std::string directory = base + name;
        if (suffix > 1) directory += " (" + std::to_string(suffix) + ")";
        // mkdir, unlike create_directories, fails with EEXIST on a directory that already exists,
        // which is how a taken name is found. For example, with "Show" and "Show (2)" taken, the
        // job gets "Show (3)".
        if (::mkdir(directory.c_str(), 0755) == 0) return directory;
        // Any error other than a taken name gives up at once rather than trying further suffixes.
        if (errno != EEXIST) return {};
    }
    return {};
}

uint32_t SegmentIndex(const NzbFile& file, uint32_t number) {
    // Binary search that needs segments in ascending number. It gives the first segment whose
    // number is not below the one wanted, or size() when there is none, so callers must still
    // compare the number.
    const auto found = std::lower_bound(
        file.segments.begin(), file.segments.end(), number,
        [](const NzbSegment& segment, uint32_t wanted) { return segment.number < wanted; });
    return static_cast<uint32_t>(found - file.segments.begin());
}

}  // namespace

const char* NzbJobStateText(NzbJobState state) {
    switch (state) {
        case NzbJobState::kQueued:
            return "Queued";
        case NzbJobState::kDownloading:
            return "Downloading";
        case NzbJobState::kPaused:
            return "Paused";
        case NzbJobState::kCompleted:
            return "Completed";
        case NzbJobState::kDamaged:
            return "Damaged";
        case NzbJobState::kFailed:
            return "Failed";
    }
    return "";
}

std::string NzbJobStatusText(const NzbJobStatus& status) {
    if (status.state != NzbJobState::kPaused || !status.hopeless) {
        return NzbJobStateText(status.state);
    }
    return "Paused: " + std::to_string(status.missingToRepair) + " articles missing, " +
           std::to_string(status.recoveryBlocks) + " recovery blocks available";
}

Expected<std::shared_ptr<NzbQueue>, StoreError> NzbQueue::Open(const std::string& databasePath,
                                                               NzbQueueRules rules) {
    auto store = NzbQueueStore::Open(databasePath);
    if (!store) return Failure(store.error());
    std::shared_ptr<NzbQueue> queue(new NzbQueue(std::move(store.value()), rules));
    // Restore runs under the lock like every later change, before the queue is handed out.
    MutexLock lock(queue->mutex_);
    queue->Restore(queue->store_->Load());
    return queue;
}

void NzbQueue::SetRules(NzbQueueRules rules) {
    MutexLock lock(mutex_);
    rules_ = rules;
}

void NzbQueue::Restore(StoredQueue stored) {
    for (StoredJob& storedJob : stored.jobs) {
        auto job = std::make_unique<Job>();
        job->stored = std::move(storedJob);
        // A job whose copy is lost keeps its row, with no files: it shows as failed.
        if (NzbResult document = ReadNzbFile(store_->CopyPath(job->stored.id))) {
            job->document = std::move(document.value());
        }
        // A job without its document gets no files, which StatusOf reports as failed.
        ListFiles(*job);
        jobs_.push_back(std::move(job));
    }
    for (const StoredFile& file : stored.files) {
        Job* job = Find(file.job);
        // Rows for a job that no longer exists, or for an index past its listed files, are
        // skipped.
        if (job == nullptr || file.index >= job->files.size()) continue;
        QueuedFile& queued = job->files[file.index];
        queued.state = static_cast<FileState>(file.state);
        // filesEnded is not stored; it is rebuilt here from the file states.
        if (Ended(queued.state)) ++job->filesEnded;
        queued.name = file.name;
        queued.size = file.size;
        queued.crc = file.crc;
    }
    for (const StoredArticle& article : stored.articles) {
        Job* job = Find(article.job);
        if (job == nullptr || article.file >= job->files.size()) continue;
        const NzbFile& file = job->document.files[article.file];
        const uint32_t index = SegmentIndex(file, article.number);
        // An article whose number the NZB does not list is ignored.
        if (index >= file.segments.size() || file.segments[index].number != article.number)
            continue;
        job->files[article.file].articles[index] =
            article.missing ? ArticleState::kMissing : ArticleState::kDone;
    }
    for (const auto& job : jobs_) {
        // Missing counts and the outlook are derived only after every article is applied, and then
        // the hopeless test runs with the current rules.
        CountMissing(*job);
        PauseIfHopeless(*job);
    }
}

Expected<int64_t, NzbError> NzbQueue::Add(const std::string& nzbPath,
                                          const std::string& downloadPath) {
    // Parsed before any directory is made, so an unreadable NZB leaves nothing on disk.
    NzbResult document = ReadNzbFile(nzbPath);
    if (!document) return Failure(document.error());
    if (document.value().files.empty()) {
        return Failure(NzbError{nzbPath + ": lists no files"});
    }
    auto job = std::make_unique<Job>();
    job->stored.name = JobName(nzbPath);
    job->stored.source = nzbPath;
    job->stored.directory = MakeJobDirectory(downloadPath, job->stored.name);
    if (job->stored.directory.empty()) {
        return Failure(NzbError{nzbPath + ": no directory for it under " + downloadPath});
    }
    std::error_code error;
    std::filesystem::create_directory(job->stored.directory + "/DSC", error);
    job->document = std::move(document.value());
    // Done outside the lock, because the job is not yet in jobs_ and no other thread can see it.
    ListFiles(*job);
    CountMissing(*job);
    MutexLock lock(mutex_);
    // One past the last job's position, or 1 for an empty queue: a last job at 7 gives 8.
    job->stored.position = jobs_.empty() ? 1 : jobs_.back()->stored.position + 1;
    job->stored.id = store_->AddJob(job->stored, nzbPath);
    // An id of 0 means the store did not take the job, so the directory made for it is removed
    // again.
    if (job->stored.id == 0) {
        std::filesystem::remove_all(job->stored.directory, error);
        return Failure(NzbError{nzbPath + ": the queue cannot record it"});
    }
    const int64_t id = job->stored.id;
    // The NZB's own gaps may be more than its PAR2 files repair.
    PauseIfHopeless(*job);
    // Added only after the hopeless check, so other threads never see it unpaused.
    jobs_.push_back(std::move(job));
    return id;
}

void NzbQueue::ListFiles(Job& job) {
    for (const NzbFile& file : job.document.files) {
        // One QueuedFile per listed file, at the same index. Every segment starts as kToFetch, and
        // gaps counts the NZB's own missing numbers, which have no segment.
        QueuedFile& queued = job.files.emplace_back();
        queued.articles.assign(file.segments.size(), ArticleState::kToFetch);
        queued.gaps = file.missingSegments;
        queued.kind = NzbFileKindOf(file.subject);
    }
    job.hasParIndex = std::any_of(job.files.begin(), job.files.end(), [](const QueuedFile& file) {
        return file.kind.role == NzbFileRole::kParIndex;
    });
    // PAR2 index files come first, then the rest, each group in NZB order: roles [data, index,
    // volume] give the order [1, 0, 2].
    for (const bool index : {true, false}) {
        for (uint32_t each = 0; each < job.files.size(); ++each) {
            if ((job.files[each].kind.role == NzbFileRole::kParIndex) == index) {
                job.fetchOrder.push_back(each);
            }
        }
    }
}

void NzbQueue::CountMissing(Job& job) {
    // Rebuilt from nothing: each file's missing count is its gaps plus its segments marked
    // missing.
    job.outlook = {};
    for (QueuedFile& file : job.files) {
        file.missing =
            file.gaps + static_cast<uint32_t>(std::count(file.articles.begin(), file.articles.end(),
                                                         ArticleState::kMissing));
        job.outlook.AddFile(file.kind, file.missing);
    }
}

// A job the user resumed goes on with the articles it was missing then.
void NzbQueue::PauseIfHopeless(Job& job) {
    // No pause when the rule is off, the job is already hopeless, all its files have ended, or the
    // outlook is not hopeless. A resumed job is also spared while its missing count is not above
    // acceptedMissing: accepted at 12, a 13th missing article pauses it again.
    if (!rules_.pauseHopeless || job.stored.hopeless || job.filesEnded == job.files.size() ||
        !job.outlook.Hopeless() || job.outlook.missing() <= job.stored.acceptedMissing) {
        return;
    }
    job.stored.paused = true;
    job.stored.hopeless = true;
    store_->UpdateJob(job.stored);
}

// A linear search by id; the caller holds mutex_.
NzbQueue::Job* NzbQueue::Find(int64_t id) const {
    for (const auto& job : jobs_) {
        if (job->stored.id == id) return job.get();
    }
    return nullptr;
}

bool NzbQueue::Pause(int64_t id) {
    return SetPaused(id, true);
}

bool NzbQueue::Resume(int64_t id) {
    return SetPaused(id, false);
}

bool NzbQueue::SetPaused(int64_t id, bool paused) {
    MutexLock lock(mutex_);
    Job* job = Find(id);
    if (job == nullptr) return false;
    job->stored.paused = paused;
    // A resumed job's files are ready at once, also those given back before the pause.
    if (!paused) {
        for (QueuedFile& file : job->files) file.deferred = false;
        // The current missing count is accepted, so PauseIfHopeless pauses the job again only when
        // more articles go missing.
        job->stored.hopeless = false;
        job->stored.acceptedMissing = job->outlook.missing();
    }
    store_->UpdateJob(job->stored);
    return true;
}

bool NzbQueue::MoveUp(int64_t id) {
    return Move(id, -1);
}

bool NzbQueue::MoveDown(int64_t id) {
    return Move(id, 1);
}

bool NzbQueue::Move(int64_t id, int step) {
    MutexLock lock(mutex_);
    const auto at = std::find_if(jobs_.begin(), jobs_.end(),
                                 [id](const auto& job) { return job->stored.id == id; });
    if (at == jobs_.end()) return false;
    const auto other = at + step;
    // Moving the first job up or the last job down is refused.
    if (other < jobs_.begin() || other >= jobs_.end()) return false;
    // Positions and places in jobs_ are swapped together, so jobs_ stays in position order; both
    // rows are saved.
    std::swap((*at)->stored.position, (*other)->stored.position);
    std::iter_swap(at, other);
    store_->UpdateJob((*at)->stored);
    store_->UpdateJob((*other)->stored);
    return true;
}

bool NzbQueue::Remove(int64_t id) {
    MutexLock lock(mutex_);
    const auto at = std::find_if(jobs_.begin(), jobs_.end(),
                                 [id](const auto& job) { return job->stored.id == id; });
    if (at == jobs_.end()) return false;
    const Job& job = **at;
    std::error_code error;
    // Only unfinished files lose their temporary file; finished files and the directory stay on
    // disk.
    for (uint32_t index = 0; index < job.files.size(); ++index) {
        if (!Ended(job.files[index].state)) {
            std::filesystem::remove(NzbTemporaryPath(job.stored.directory, index), error);
        }
    }
    // A worker still on this job then finds no job: ArticleEnded returns false and FileEnded
    // cleans up.
    store_->RemoveJob(id);
    jobs_.erase(at);
    return true;
}

std::vector<NzbJobStatus> NzbQueue::Jobs() const {
    MutexLock lock(mutex_);
    std::vector<NzbJobStatus> statuses;
    statuses.reserve(jobs_.size());
    for (const auto& job : jobs_) statuses.push_back(StatusOf(*job));
    return statuses;
}

std::vector<NzbCompletedFile> NzbQueue::CompletedFiles(int64_t id) const {
    MutexLock lock(mutex_);
    std::vector<NzbCompletedFile> completed;
    if (const Job* job = Find(id)) {
        for (const QueuedFile& file : job->files) {
            // Only completed files are listed; duplicate, damaged and failed files are not.
            if (file.state == FileState::kCompleted) {
                completed.push_back({file.name, file.size, file.crc});
            }
        }
    }
    return completed;
}

void NzbQueue::OnJobEnded(std::function<void(const NzbJobStatus&)> handler) {
    MutexLock lock(mutex_);
    jobEnded_ = std::move(handler);
}

bool NzbQueue::Ended(FileState state) {
    // Every state other than waiting and active counts as ended, kNotFetched included.
    return state != FileState::kWaiting && state != FileState::kActive;
}

bool NzbQueue::Waiting(const Job& job, const QueuedFile& file) const {
    // Ready to be handed out: the job is not paused, the file waits, it was not given back this
    // run, and it is not a held volume.
    return !job.stored.paused && file.state == FileState::kWaiting && !file.deferred &&
           !Held(job, file);
}

// Without an index to check the set against, a volume is fetched like any file.
bool NzbQueue::Held(const Job& job, const QueuedFile& file) const {
    return jobDownloaded_ && job.hasParIndex && file.kind.role == NzbFileRole::kParVolume &&
           !file.released && file.state == FileState::kWaiting;
}

uint32_t NzbQueue::HeldCount(const Job& job) const {
    uint32_t held = 0;
    for (const QueuedFile& file : job.files) {
        if (Held(job, file)) ++held;
    }
    return held;
}

NzbJobStatus NzbQueue::StatusOf(const Job& job) const {
    NzbJobStatus status;
    status.id = job.stored.id;
    status.name = job.stored.name;
    status.source = job.stored.source;
    status.directory = job.stored.directory;
    status.files = static_cast<uint32_t>(job.files.size());
    // Set by any segment that is no longer kToFetch, or by a file being active.
    bool started = false;
    uint32_t whole = 0;   // completed, or fetched before
    uint32_t failed = 0;  // not created
    for (size_t index = 0; index < job.files.size(); ++index) {
        const QueuedFile& file = job.files[index];
        const NzbFile& listed = job.document.files[index];
        // What is not fetched unless a repair needs it is no part of the download's progress.
        if (Held(job, file) || file.state == FileState::kNotFetched) {
            // A file not fetched counts as ended and as whole, so it never keeps a job from
            // completing. Held volumes are counted apart and left out of the article and byte
            // totals.
            if (file.state == FileState::kNotFetched) {
                ++status.filesEnded;
                ++whole;
            } else {
                ++status.heldVolumes;
            }
            continue;
        }
        const bool ended = Ended(file.state);
        // The totals include the NZB's gaps, which are missing from the start.
        status.articles += static_cast<uint32_t>(listed.segments.size()) + file.gaps;
        status.missingArticles += file.gaps;
        for (size_t segment = 0; segment < listed.segments.size(); ++segment) {
            const uint64_t bytes = listed.segments[segment].bytes;
            status.totalBytes += bytes;
            // An ended file counts all its bytes as done, even segments still marked kToFetch,
            // such as those of a failed file.
            if (ended || file.articles[segment] != ArticleState::kToFetch)
                status.doneBytes += bytes;
            if (file.articles[segment] != ArticleState::kToFetch) started = true;
            if (file.articles[segment] == ArticleState::kMissing) ++status.missingArticles;
        }
        if (ended) ++status.filesEnded;
        if (file.state == FileState::kActive) started = true;
        if (file.state == FileState::kCompleted || file.state == FileState::kDuplicate) ++whole;
        if (file.state == FileState::kFailed) ++failed;
    }
    status.missingToRepair = job.outlook.missing();
    status.recoveryBlocks = job.outlook.blocks();
    // For example, 10 files with 3 held and 7 ended is done: Completed if all 7 are whole, Failed
    // if all 7 failed, else Damaged.
    const uint32_t fetched = status.files - status.heldVolumes;
    if (status.files > 0 && status.filesEnded == fetched) {
        status.state = whole == fetched    ? NzbJobState::kCompleted
                       : failed == fetched ? NzbJobState::kFailed
                                           : NzbJobState::kDamaged;
    } else if (status.files == 0) {
        // A job with no files, such as one whose NZB copy was lost, is failed.
        status.state = NzbJobState::kFailed;
    } else if (job.stored.paused) {
        status.state = NzbJobState::kPaused;
        status.hopeless = job.stored.hopeless;
    } else {
        status.state = started ? NzbJobState::kDownloading : NzbJobState::kQueued;
    }
    status.stage = static_cast<SetStage>(job.stored.setStage);
    status.stageText = job.stored.setStageText;
    return status;
}

void NzbQueue::RunStarts() {
    MutexLock lock(mutex_);
    for (const auto& job : jobs_) {
        // Files given back by an earlier run are offered again.
        for (QueuedFile& file : job->files) file.deferred = false;
    }
}

bool NzbQueue::HasPosts() const {
    MutexLock lock(mutex_);
    for (const auto& job : jobs_) {
        for (const QueuedFile& file : job->files) {
            if (Waiting(*job, file)) return true;
        }
    }
    return false;
}

std::unique_ptr<PostJob> NzbQueue::NextPost() {
    MutexLock lock(mutex_);
    for (const auto& job : jobs_) {
        // Jobs go in queue order and files in fetchOrder, so index files come first; the first
        // waiting file is taken.
        for (const uint32_t index : job->fetchOrder) {
            QueuedFile& file = job->files[index];
            if (!Waiting(*job, file)) continue;
            // Marked active under the lock, so no second worker can take the same file.
            file.state = FileState::kActive;
            const NzbFile& listed = job->document.files[index];
            // shared_from_this needs the queue to be owned by a shared_ptr, which Open ensures.
            auto work = std::make_shared<NzbFileWork>(shared_from_this(), job->stored.id, index);
            work->directory = job->stored.directory;
            work->subject = listed.subject;
            work->name = file.name;
            work->size = file.size;
            // The count includes gaps. missingBefore starts at the gaps and grows by the segments
            // already missing, and only kToFetch segments are listed, in ascending number.
            work->articleCount = static_cast<uint32_t>(listed.segments.size()) + file.gaps;
            work->missingBefore = file.gaps;
            for (size_t segment = 0; segment < listed.segments.size(); ++segment) {
                const NzbSegment& listedSegment = listed.segments[segment];
                switch (file.articles[segment]) {
                    case ArticleState::kToFetch:
                        work->articles.push_back(
                            {listedSegment.number, listedSegment.bytes,
                             std::string(job->document.MessageId(listedSegment))});
                        break;
                    case ArticleState::kDone:
                        ++work->doneBefore;
                        break;
                    case ArticleState::kMissing:
                        ++work->missingBefore;
                        break;
                }
            }
            auto post = std::make_unique<PostJob>();
            post->subject = listed.subject;
            if (!listed.groups.empty()) post->group = listed.groups.front();
            post->total = static_cast<int>(work->articleCount);
            post->nzbFile = std::move(work);
            return post;
        }
    }
    return nullptr;
}

void NzbQueue::SaveFile(const Job& job, uint32_t index) {
    const QueuedFile& file = job.files[index];
    // A file being downloaded is waiting again after a restart.
    const FileState state = file.state == FileState::kActive ? FileState::kWaiting : file.state;
    store_->SaveFile(
        {job.stored.id, index, static_cast<int>(state), file.name, file.size, file.crc});
}

bool NzbQueue::ArticleEnded(int64_t id, uint32_t index, uint32_t number, ArticleState state) {
    MutexLock lock(mutex_);
    Job* job = Find(id);
    if (job == nullptr) return false;
    const NzbFile& listed = job->document.files[index];
    // A number the NZB does not list changes nothing, and the call still returns whether the job
    // may go on.
    const uint32_t segment = SegmentIndex(listed, number);
    if (segment < listed.segments.size() && listed.segments[segment].number == number) {
        QueuedFile& file = job->files[index];
        // The missing count moves by one only when the state crosses to or from missing, so the
        // outlook stays right without a recount; done after done leaves it alone.
        const bool wasMissing = file.articles[segment] == ArticleState::kMissing;
        file.articles[segment] = state;
        const StoredArticle article{id, index, number, state == ArticleState::kMissing};
        store_->SaveArticles({&article, 1});
        if (wasMissing != article.missing) {
            const uint32_t before = file.missing;
            file.missing = article.missing ? before + 1 : before - 1;
            job->outlook.MissingChanged(file.kind, before, file.missing);
        }
        // Tested after every missing report, so a job can be paused partway through a file.
        if (article.missing) PauseIfHopeless(*job);
    }
    // False when the job was paused, either by the user or just now as hopeless; the worker then
    // stops.
    return !job->stored.paused;
}

void NzbQueue::Named(int64_t id, uint32_t index, const std::string& name, uint64_t size) {
    MutexLock lock(mutex_);
    Job* job = Find(id);
    if (job == nullptr) return;
    job->files[index].name = name;
    job->files[index].size = size;
    SaveFile(*job, index);
}

void NzbQueue::FileEnded(const NzbFileWork& work, int64_t id, uint32_t index,
                         NzbFileOutcome outcome) {
    // The handlers are copied under the lock and called after it is released, so they run without
    // mutex_ held.
    std::function<void(const NzbJobStatus&)> handler;
    std::function<void(int64_t)> downloaded;
    NzbJobStatus status;
    {
        MutexLock lock(mutex_);
        Job* job = Find(id);
        if (job == nullptr) {
            // Removed while the file was being fetched: what the worker wrote since goes too.
            std::error_code error;
            if (outcome == NzbFileOutcome::kInterrupted) {
                std::filesystem::remove(work.TemporaryPath(), error);
            }
            return;
        }
        QueuedFile& file = job->files[index];
        // Stops a file that was already ended from being counted twice in filesEnded.
        const bool endedBefore = Ended(file.state);
        switch (outcome) {
            case NzbFileOutcome::kCompleted:
                file.state = FileState::kCompleted;
                // The worker's CRC is kept only for a completed file; other outcomes leave the
                // earlier value.
                file.crc = work.crc32;
                break;
            case NzbFileOutcome::kDamaged:
                file.state = FileState::kDamaged;
                break;
            case NzbFileOutcome::kFailed:
                file.state = FileState::kFailed;
                break;
            case NzbFileOutcome::kDuplicate:
                file.state = FileState::kDuplicate;
                break;
            case NzbFileOutcome::kInterrupted:
                file.state = FileState::kWaiting;
                // A paused job's files wait for Resume; any other stop waits for the next run.
                file.deferred = !job->stored.paused;
                break;
        }
        SaveFile(*job, index);
        if (Ended(file.state) && !endedBefore) ++job->filesEnded;
        // With a download handler, the job reports once its files are ended or held; without one,
        // jobEnded_ fires only when every file has ended.
        if (jobDownloaded_) {
            if (!MarkDownloaded(*job)) return;
            downloaded = jobDownloaded_;
        } else {
            if (job->filesEnded < job->files.size()) return;
            status = StatusOf(*job);
            handler = jobEnded_;
        }
    }
    if (downloaded) downloaded(id);
    if (handler) handler(status);
}

bool NzbQueue::MarkDownloaded(Job& job) {
    const auto stage = static_cast<SetStage>(job.stored.setStage);
    // Not yet downloaded while ended plus held files fall short of all files, and never again once
    // the stage is Done or Failed. Otherwise the stage is set back to waiting on each later file
    // end, such as a released volume's.
    if (job.filesEnded + HeldCount(job) < job.files.size() || stage == SetStage::kDone ||
        stage == SetStage::kFailed) {
        return false;
    }
    job.stored.setStage = static_cast<int>(SetStage::kWaiting);
    job.stored.setStageText = "waiting";
    store_->SaveSetStage(job.stored.id, job.stored.setStage, job.stored.setStageText);
    return true;
}

void NzbQueue::OnJobDownloaded(std::function<void(int64_t)> handler) {
    MutexLock lock(mutex_);
    jobDownloaded_ = std::move(handler);
}

std::vector<int64_t> NzbQueue::JobsToProcess() const {
    MutexLock lock(mutex_);
    std::vector<int64_t> ids;
    for (const auto& job : jobs_) {
        // Jobs whose set stage is still pending, in queue order.
        if (SetStagePending(static_cast<SetStage>(job->stored.setStage))) {
            ids.push_back(job->stored.id);
        }
    }
    return ids;
}

std::optional<NzbSet> NzbQueue::SetOf(int64_t id) const {
    MutexLock lock(mutex_);
    const Job* job = Find(id);
    if (job == nullptr) return std::nullopt;
    NzbSet set{id, job->stored.name, job->stored.source, job->stored.directory,
               job->document.password, {}};
    for (uint32_t index = 0; index < job->files.size(); ++index) {
        const QueuedFile& file = job->files[index];
        const NzbFile& listed = job->document.files[index];
        NzbSetFile& entry = set.files.emplace_back();
        entry.index = index;
        // The name a worker learned wins; otherwise the name listed in the subject is used.
        entry.name = file.name.empty() ? std::string(NzbListedName(listed.subject)) : file.name;
        entry.size = file.size;
        entry.kind = file.kind;
        entry.complete =
            file.state == FileState::kCompleted || file.state == FileState::kDuplicate;
        entry.held = Held(*job, file);
        entry.crc32 = file.crc;
        entry.gaps = file.gaps;
        // Per-segment bytes and missing flags, in segment order; the NZB's gaps are not in these
        // lists and come only in entry.gaps.
        for (size_t segment = 0; segment < listed.segments.size(); ++segment) {
            entry.articleBytes.push_back(listed.segments[segment].bytes);
            entry.articleMissing.push_back(file.articles[segment] == ArticleState::kMissing);
        }
    }
    return set;
}

bool NzbQueue::ReleaseVolumes(int64_t id, const std::vector<uint32_t>& indexes) {
    MutexLock lock(mutex_);
    Job* job = Find(id);
    if (job == nullptr) return false;
    bool released = false;
    for (const uint32_t index : indexes) {
        // Indexes out of range, or of files not held right now, are skipped; the result is true
        // when at least one was released.
        if (index >= job->files.size() || !Held(*job, job->files[index])) continue;
        job->files[index].released = true;
        // Cleared, so the volume is handed out in this run.
        job->files[index].deferred = false;
        released = true;
    }
    return released;
}

void NzbQueue::SetStageOf(int64_t id, SetStage stage, const std::string& text) {
    std::function<void(const NzbJobStatus&)> handler;
    NzbJobStatus status;
    {
        MutexLock lock(mutex_);
        Job* job = Find(id);
        if (job == nullptr) return;
        const bool changed = job->stored.setStage != static_cast<int>(stage);
        job->stored.setStage = static_cast<int>(stage);
        job->stored.setStageText = text;
        const bool final = !SetStagePending(stage);
        // Saved only when the stage changes or is final, so new texts within one stage, like
        // "repairing 45%" then "46%", stay in memory only.
        if (changed || final) store_->SaveSetStage(id, job->stored.setStage, text);
        if (!final) return;
        for (uint32_t index = 0; index < job->files.size(); ++index) {
            QueuedFile& file = job->files[index];
            // Also a volume asked for and not yet fetched: the set needs it no more.
            if (!Held(*job, file) && !(file.released && file.state == FileState::kWaiting)) {
                continue;
            }
            // Each such volume is ended, saved and counted, so the job can reach its end.
            file.state = FileState::kNotFetched;
            SaveFile(*job, index);
            ++job->filesEnded;
        }
        // jobEnded_ is told only when every file has ended.
        if (job->filesEnded < job->files.size()) return;
        status = StatusOf(*job);
        handler = jobEnded_;
    }
    if (handler) handler(status);
}

bool NzbQueue::MorePostsAwaited() const {
    MutexLock lock(mutex_);
    for (const auto& job : jobs_) {
        // True when some unpaused job with a pending set stage still holds volumes, which a later
        // ReleaseVolumes may turn into posts.
        if (!job->stored.paused && SetStagePending(static_cast<SetStage>(job->stored.setStage)) &&
            HeldCount(*job) > 0) {
            return true;
        }
    }
    return false;
}

NzbFileWork::NzbFileWork(std::shared_ptr<NzbQueue> queue, int64_t job, uint32_t file)
    : queue_(std::move(queue)), job_(job), file_(file) {}

NzbFileWork::~NzbFileWork() {
    // A work dropped without Ended reports interrupted: the file waits again, deferred to a later
    // run unless its job is paused.
    if (!ended_) Ended(NzbFileOutcome::kInterrupted);
}

std::string NzbFileWork::TemporaryPath() const {
    return NzbTemporaryPath(directory, file_);
}

bool NzbFileWork::ArticleDone(uint32_t number) {
    return queue_->ArticleEnded(job_, file_, number, NzbQueue::ArticleState::kDone);
}

bool NzbFileWork::ArticleMissing(uint32_t number) {
    return queue_->ArticleEnded(job_, file_, number, NzbQueue::ArticleState::kMissing);
}

void NzbFileWork::Named(const std::string& finalName, uint64_t decodedSize) {
    name = finalName;
    size = decodedSize;
    queue_->Named(job_, file_, finalName, decodedSize);
}

void NzbFileWork::Ended(NzbFileOutcome outcome) {
    // Set before the call, so the destructor does not report the file a second time.
    ended_ = true;
    queue_->FileEnded(*this, job_, file_, outcome);
}

std::string NzbTemporaryPath(const std::string& directory, uint32_t index) {
    // Directory "/d/Show" and index 3 give "/d/Show/.nzbfile-3.gwpart".
    return directory + "/" + std::string(kNzbTemporaryPrefix) + std::to_string(index) + ".gwpart";
}

bool IsNzbTemporaryName(std::string_view name) {
    // Only the prefix is tested, not the index or the ".gwpart" ending.
    return name.starts_with(kNzbTemporaryPrefix);
}

}  // namespace gw
