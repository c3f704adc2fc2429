// Where the NZB queue is kept across restarts: an SQLite database with each job, the state of
// its files and every article finished or found missing, and beside it a directory with a copy
// of each job's NZB file (the job's documents are read again from it at the next start).
//
// Each change is one transaction. An article is recorded only once its bytes are in its file,
// so after a crash the database never claims more than the files hold.
//
// Not thread-safe: the queue that owns it calls it under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/expected.h"

struct sqlite3;

namespace gw {

struct StoredJob {
    int64_t id = 0;
    int64_t position = 0;  // queue order, ascending
    std::string name;
    std::string source;     // the NZB file the job was made from
    std::string directory;  // where its files go
    bool paused = false;
    bool hopeless = false;         // paused by the queue: more is missing than can be repaired
    uint64_t acceptedMissing = 0;  // missing when the user last resumed it
    int setStage = 0;              // the post-processing's SetStage
    std::string setStageText;      // what the post-processing last said of it
};

struct StoredFile {
    int64_t job = 0;
    uint32_t index = 0;           // in the NZB document
    int state = 0;                // the queue's file state
    std::string name;             // final name, once an article gave it
    uint64_t size = 0;            // decoded size, once an article gave it
    std::optional<uint32_t> crc;  // of a complete file, when its articles gave it
};

struct StoredArticle {
    int64_t job = 0;
    uint32_t file = 0;
    uint32_t number = 0;
    bool missing = false;  // given up: missing on the server or damaged
};

struct StoredQueue {
    std::vector<StoredJob> jobs;  // in queue order
    std::vector<StoredFile> files;
    std::vector<StoredArticle> articles;
};

struct StoreError {
    std::string text;
};

class NzbQueueStore {
  public:
    // Opens the database at `path`, creating it and the copies' directory (`path` + ".nzbs")
    // when missing.
    static Expected<std::unique_ptr<NzbQueueStore>, StoreError> Open(const std::string& path);
    ~NzbQueueStore();
    NzbQueueStore(const NzbQueueStore&) = delete;
    NzbQueueStore& operator=(const NzbQueueStore&) = delete;

    StoredQueue Load();
    // Where the copy of job `id`'s NZB file is kept.
    std::string CopyPath(int64_t id) const;

    // Records the job (its id is assigned) and copies `nzbFile` beside the database; 0 when
    // either failed, and nothing is kept then.
    int64_t AddJob(const StoredJob& job, const std::string& nzbFile);
    bool UpdateJob(const StoredJob& job);
    bool SaveSetStage(int64_t job, int stage, const std::string& text);
    // Forgets the job, its files and articles, and its NZB copy.
    bool RemoveJob(int64_t id);
    bool SaveFile(const StoredFile& file);
    bool SaveArticles(std::span<const StoredArticle> articles);

  private:
    NzbQueueStore(sqlite3* db, std::string copies) : db_(db), copies_(std::move(copies)) {}

    sqlite3* db_;
    std::string copies_;
};

}  // namespace gw
