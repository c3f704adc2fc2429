// The queue of NZB jobs. A job is one NZB file, downloaded into a directory of its own under
// the download path; the engine's workers take its files one by one as posts (PostSource), and
// report each article back (NzbFileWork). Jobs, the state of their files and every finished
// article are kept in an NzbQueueStore, so that the next start goes on where the last process
// stopped, article by article.
//
// Thread-safe: the front end adds and steers jobs and reads their status, the engine thread
// takes posts, the workers report articles, all at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/post_source.h"
#include "nzb/nzb_document.h"
#include "nzb/nzb_file_work.h"
#include "nzb/nzb_queue_store.h"
#include "nzb/nzb_reader.h"
#include "nzb/nzb_repair_outlook.h"
#include "nzb/set_stage.h"
#include "platform/thread_annotations.h"

namespace gw {

inline constexpr char kNzbQueueFile[] = "./nzbqueue.db";

enum class NzbJobState { kQueued, kDownloading, kPaused, kCompleted, kDamaged, kFailed };

// "Queued", "Downloading", "Paused", "Completed", "Damaged", "Failed".
const char* NzbJobStateText(NzbJobState state);

struct NzbJobStatus {
    int64_t id = 0;
    std::string name;  // the NZB file's name without its extension
    std::string source;
    std::string directory;
    NzbJobState state = NzbJobState::kQueued;
    uint64_t totalBytes = 0;       // of every article, as the NZB lists them
    uint64_t doneBytes = 0;        // of the articles fetched or given up
    uint32_t articles = 0;         // missing ones included
    uint32_t missingArticles = 0;  // known so far
    uint32_t files = 0;
    uint32_t filesEnded = 0;
    // Paused by the queue: it cannot be repaired any more (see NzbRepairOutlook).
    bool hopeless = false;
    uint64_t missingToRepair = 0;  // articles missing from its files other than PAR2 files
    uint64_t recoveryBlocks = 0;   // what its PAR2 volumes still bring
    uint32_t heldVolumes = 0;      // PAR2 volumes held back until a repair needs them
    SetStage stage = SetStage::kNone;
    std::string stageText;  // "verifying", "repairing 45%", "failed: ...": empty with kNone

    int PercentDone() const {
        return totalBytes == 0 ? 100 : static_cast<int>(doneBytes * 100 / totalBytes);
    }
    // Whole: completed as downloaded, or made whole by the check of its set.
    bool EndedWell() const {
        return stage == SetStage::kDone ||
               (stage == SetStage::kNone && state == NzbJobState::kCompleted);
    }
    // Downloaded, and no longer checked, repaired or unpacked.
    bool Ended() const {
        return (state == NzbJobState::kCompleted || state == NzbJobState::kDamaged ||
                state == NzbJobState::kFailed) &&
               !SetStagePending(stage);
    }
};

// The state's text, or for a job paused as hopeless "Paused: 14 articles missing, 9 recovery
// blocks available".
std::string NzbJobStatusText(const NzbJobStatus& status);

// What the queue does by itself.
struct NzbQueueRules {
    // Pauses a job whose missing articles are more than its PAR2 files can repair (see
    // NzbRepairOutlook), when an article is found missing, when the job is queued or restored.
    // A job the user resumed is paused again only once more of its articles are missing.
    bool pauseHopeless = true;
};

// A file of a job that ended whole, and its CRC-32 when its articles gave it.
struct NzbCompletedFile {
    std::string name;
    uint64_t size = 0;
    std::optional<uint32_t> crc32;
};

// A file of a downloaded job, as the check of its set needs it.
struct NzbSetFile {
    uint32_t index = 0;  // in the job, for ReleaseVolumes
    std::string name;    // its final name, or the name the NZB lists while none is known
    uint64_t size = 0;   // decoded, once known
    NzbFileKind kind;
    bool complete = false;  // ended whole (or fetched before, for a duplicate)
    bool held = false;      // a PAR2 volume held back: not fetched
    std::optional<uint32_t> crc32;
    // Per article, in the NZB's order: its listed (encoded) size, and whether it is missing.
    std::vector<uint32_t> articleBytes;
    std::vector<bool> articleMissing;
    uint32_t gaps = 0;  // articles the NZB does not list at all
};

struct NzbSet {
    int64_t id = 0;
    std::string name;
    std::string source;
    std::string directory;
    std::string password;  // from the NZB's meta, or its file name
    std::vector<NzbSetFile> files;
};

class NzbQueue final : public PostSource, public std::enable_shared_from_this<NzbQueue> {
  public:
    // The queue kept at `databasePath`, with the jobs found there as they stood.
    static Expected<std::shared_ptr<NzbQueue>, StoreError> Open(const std::string& databasePath,
                                                                NzbQueueRules rules = {});
    // Takes effect from the next article found missing.
    void SetRules(NzbQueueRules rules);

    // Reads the NZB file and queues it as a job, with a new directory under `downloadPath`.
    // Nothing is queued when the file cannot be read: the error names the file and the line.
    Expected<int64_t, NzbError> Add(const std::string& nzbPath, const std::string& downloadPath);

    // The steering of the front end; false for a job not in the queue (or already at the end
    // it would move past). A paused or removed job's files stop after their current article.
    // Resume goes on also with a job paused as hopeless, and accepts its missing articles so far.
    bool Pause(int64_t id);
    bool Resume(int64_t id);
    bool MoveUp(int64_t id);
    bool MoveDown(int64_t id);
    // Forgets the job and removes the temporary files of its unfinished files; the finished
    // files stay.
    bool Remove(int64_t id);

    // Every job, in queue order.
    std::vector<NzbJobStatus> Jobs() const;
    // The job's complete files, for the check of the set after the download; none for an
    // unknown job.
    std::vector<NzbCompletedFile> CompletedFiles(int64_t id) const;
    // Told, on the worker's thread, of every job whose last file has ended; with a
    // post-processing attached, once it has also finished with the job.
    void OnJobEnded(std::function<void(const NzbJobStatus&)> handler);

    // The post-processing. Once attached, a job's PAR2 volumes are held back while the job has
    // a PAR2 index, until ReleaseVolumes; and when every other file of a job has ended, its
    // stage becomes kWaiting and `handler` is told its id (on the worker's thread). Attach it
    // before the first run.
    void OnJobDownloaded(std::function<void(int64_t)> handler);
    // Jobs left waiting, checked, repaired or unpacked when the last process ended.
    std::vector<int64_t> JobsToProcess() const;
    // The job's files as they stand; none for an unknown job.
    std::optional<NzbSet> SetOf(int64_t id) const;
    // Lets the download take these held volumes (indexes in the job); false when none was held.
    bool ReleaseVolumes(int64_t id, const std::vector<uint32_t>& indexes);
    // Shown with the job; stored when the stage changes. Done or failed, the volumes still
    // held are left unfetched, and the job has ended.
    void SetStageOf(int64_t id, SetStage stage, const std::string& text);

    void RunStarts() override;
    std::unique_ptr<PostJob> NextPost() override;
    bool HasPosts() const override;
    bool MorePostsAwaited() const override;

  private:
    friend class NzbFileWork;

    // Stored as numbers: append new states at the end. kNotFetched: a held volume its set did
    // not need.
    enum class FileState : uint8_t {
        kWaiting,
        kActive,
        kCompleted,
        kDamaged,
        kFailed,
        kDuplicate,
        kNotFetched
    };
    enum class ArticleState : uint8_t { kToFetch, kDone, kMissing };

    struct QueuedFile {
        FileState state = FileState::kWaiting;
        bool deferred = false;  // given back during this run: tried again in the next
        bool released = false;  // a PAR2 volume the post-processing asked for
        std::string name;
        uint64_t size = 0;
        std::vector<ArticleState> articles;  // by segment, in the document's order
        uint32_t gaps = 0;                   // numbers the NZB does not list
        uint32_t missing = 0;                // the gaps and the articles given up
        NzbFileKind kind;                    // as the NZB names the file
        std::optional<uint32_t> crc;         // of a complete file, when its articles gave it
    };

    struct Job {
        StoredJob stored;
        NzbDocument document;
        std::vector<QueuedFile> files;
        // Indexes of the files in the order they are fetched: the PAR2 index first, which the
        // check of the set needs before anything else, then the others as listed.
        std::vector<uint32_t> fetchOrder;
        uint32_t filesEnded = 0;   // kept up to date: a job of 20,000 files ends in one step
        bool hasParIndex = false;
        NzbRepairOutlook outlook;  // kept up to date: checked at every article found missing
    };

    NzbQueue(std::unique_ptr<NzbQueueStore> store, NzbQueueRules rules)
        : store_(std::move(store)), rules_(rules) {}

    void Restore(StoredQueue stored) REQUIRES(mutex_);
    Job* Find(int64_t id) const REQUIRES(mutex_);
    // The files of the job's document, nothing of them fetched yet.
    static void ListFiles(Job& job);
    // The missing articles of each file and the job's outlook, counted from its articles.
    static void CountMissing(Job& job);
    void PauseIfHopeless(Job& job) REQUIRES(mutex_);
    static bool Ended(FileState state);
    bool Waiting(const Job& job, const QueuedFile& file) const REQUIRES(mutex_);
    bool Held(const Job& job, const QueuedFile& file) const REQUIRES(mutex_);
    uint32_t HeldCount(const Job& job) const REQUIRES(mutex_);
    NzbJobStatus StatusOf(const Job& job) const REQUIRES(mutex_);
    // Marks a job downloaded when every file not held has ended: true when the post-processing
    // is to be told.
    bool MarkDownloaded(Job& job) REQUIRES(mutex_);
    bool Move(int64_t id, int step);
    bool SetPaused(int64_t id, bool paused);
    void SaveFile(const Job& job, uint32_t index) REQUIRES(mutex_);

    // For NzbFileWork.
    void Describe(NzbFileWork& work, int64_t job, uint32_t file);
    bool ArticleEnded(int64_t job, uint32_t file, uint32_t number, ArticleState state);
    void Named(int64_t job, uint32_t file, const std::string& name, uint64_t size);
    void FileEnded(const NzbFileWork& work, int64_t job, uint32_t file, NzbFileOutcome outcome);

    mutable Mutex mutex_;
    const std::unique_ptr<NzbQueueStore> store_ PT_GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<Job>> jobs_ GUARDED_BY(mutex_);  // in queue order
    std::function<void(const NzbJobStatus&)> jobEnded_ GUARDED_BY(mutex_);
    std::function<void(int64_t)> jobDownloaded_ GUARDED_BY(mutex_);
    NzbQueueRules rules_ GUARDED_BY(mutex_);
};

}  // namespace gw
