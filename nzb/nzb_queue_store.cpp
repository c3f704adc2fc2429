/*
 * Keeps the download queue in an SQLite database plus a directory of NZB copies named by job id.
 * Open prepares both and the schema. Load reads every job, file and article back, and its LEFT
 * JOINs fill in defaults for jobs and files that have no row in the side tables. Each other method
 * writes one kind of change, and those that need several statements run them inside a Transaction,
 * so all their rows land or none do. AddJob and RemoveJob keep the copy in step with the job row:
 * the copy is made before the commit and deleted only after one.
 */
#include "nzb/nzb_queue_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/sqlite_statement.h"

namespace gw {
namespace {

// Every side table is keyed by its owner's job (and file index), and RemoveJob deletes from each
// of them by that job.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS jobs(id INTEGER PRIMARY KEY, position INTEGER NOT NULL,"
    " name TEXT NOT NULL, source TEXT NOT NULL, directory TEXT NOT NULL,"
    " paused INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files(job INTEGER NOT NULL, idx INTEGER NOT NULL,"
    " state INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,"
    " PRIMARY KEY(job, idx)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS articles(job INTEGER NOT NULL, file INTEGER NOT NULL,"
    " number INTEGER NOT NULL, missing INTEGER NOT NULL,"
    " PRIMARY KEY(job, file, number)) WITHOUT ROWID;"
    // Beside the jobs, so that the jobs table stays as earlier versions know it; a job has a
    // row only once it was paused as hopeless or resumed.
    "CREATE TABLE IF NOT EXISTS repair_pauses(job INTEGER PRIMARY KEY,"
    " hopeless INTEGER NOT NULL, accepted_missing INTEGER NOT NULL);"
    // Beside the files for the same reason; a complete file whose articles gave its CRC-32.
    "CREATE TABLE IF NOT EXISTS file_crcs(job INTEGER NOT NULL, idx INTEGER NOT NULL,"
    " crc INTEGER NOT NULL, PRIMARY KEY(job, idx)) WITHOUT ROWID;"
    // A job has a row once its download ended and the post-processing took it up.
    "CREATE TABLE IF NOT EXISTS set_stages(job INTEGER PRIMARY KEY, stage INTEGER NOT NULL,"
    " text TEXT NOT NULL);";

bool Execute(sqlite3* db, const char* sql) {
    // Runs one or more statements with no result callback; any error gives false, and the message
    // stays on the handle for sqlite3_errmsg.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A transaction that rolls back unless committed.
class Transaction {
  public:
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database is waited on here, up to
    // the busy timeout, rather than when a later write needs the lock; begun_ false means the
    // caller must write nothing.
    explicit Transaction(sqlite3* db) : db_(db), begun_(Execute(db, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        // Any early return from a method ends here and undoes the writes it had made so far.
        if (begun_ && !committed_) Execute(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return begun_; }
    // A failed COMMIT leaves committed_ false, so the destructor still rolls back; without a BEGIN
    // it never tries to commit.
    bool Commit() { return committed_ = begun_ && Execute(db_, "COMMIT"); }

  private:
    sqlite3* db_;
    bool begun_;
    bool committed_ = false;
};

// For INSERT, UPDATE and DELETE, SQLITE_DONE is the only success; a row, busy or error result all
// count as failure.
bool Done(Statement& statement) {
    return statement.Step() == SQLITE_DONE;
}

}  // namespace

Expected<std::unique_ptr<NzbQueueStore>, StoreError> NzbQueueStore::Open(const std::string& path) {
    // A database at "queue.db" keeps its copies in "queue.db.nzbs".
    const std::string copies = path + ".nzbs";
    std::error_code error;
    std::filesystem::create_directories(copies, error);
    if (error) return Failure(StoreError{copies + ": " + error.message()});
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The worker that records an article waits for another process' write rather than fail.
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, 5000);
    // WAL with NORMAL sync: a commit survives the process being killed, and costs no fsync.
    if (rc != SQLITE_OK || !Execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL") ||
        !Execute(db, kSchema)) {
        // sqlite3_open_v2 can hand back a handle even when opening fails, and that handle carries
        // the reason; closing a null handle does nothing.
        std::string text = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot be opened");
        sqlite3_close(db);
        return Failure(StoreError{std::move(text)});
    }
    // The constructor is private, so every store comes from Open and has its schema in place.
    return std::unique_ptr<NzbQueueStore>(new NzbQueueStore(db, copies));
}

NzbQueueStore::~NzbQueueStore() {
    sqlite3_close(db_);
}

// Job 42 gives "<copies>/42.nzb"; AddJob and RemoveJob both derive the name here, so they always
// agree.
std::string NzbQueueStore::CopyPath(int64_t id) const {
    return copies_ + "/" + std::to_string(id) + ".nzb";
}

StoredQueue NzbQueueStore::Load() {
    StoredQueue queue;
    // ORDER BY position, id keeps equal positions in insertion order; IFNULL turns a missing
    // repair_pauses or set_stages row into not hopeless, 0 accepted, stage 0 and empty text, the
    // same values StoredJob defaults to.
    Statement jobs(db_,
                   "SELECT id, position, name, source, directory, paused,"
                   " IFNULL(hopeless, 0), IFNULL(accepted_missing, 0), IFNULL(stage, 0),"
                   " IFNULL(text, '')"
                   " FROM jobs LEFT JOIN repair_pauses ON repair_pauses.job = jobs.id"
                   " LEFT JOIN set_stages ON set_stages.job = jobs.id ORDER BY position, id");
    while (jobs.Step() == SQLITE_ROW) {
        // The columns must follow StoredJob's field order, because the braced initializer fills
        // the fields by position.
        queue.jobs.push_back({jobs.Int(0), jobs.Int(1), jobs.Text(2), jobs.Text(3), jobs.Text(4),
                              jobs.Int(5) != 0, jobs.Int(6) != 0,
                              static_cast<uint64_t>(jobs.Int(7)), static_cast<int>(jobs.Int(8)),
                              jobs.Text(9)});
    }
    // A CRC is a uint32 stored as a non-negative integer, so -1 can only mean that the file has no
    // file_crcs row.
    Statement files(
        db_,
        "SELECT files.job, files.idx, state, name, size, IFNULL(crc, -1) FROM files"
        " LEFT JOIN file_crcs ON file_crcs.job = files.job AND file_crcs.idx = files.idx");
    while (files.Step() == SQLITE_ROW) {
        const int64_t crc = files.Int(5);
        queue.files.push_back(
            {files.Int(0), static_cast<uint32_t>(files.Int(1)), static_cast<int>(files.Int(2)),
             files.Text(3), static_cast<uint64_t>(files.Int(4)),
             crc < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(crc))});
    }
    // Files and articles come back in no stated order; they carry their job and file keys for
    // matching.
    Statement articles(db_, "SELECT job, file, number, missing FROM articles");
    while (articles.Step() == SQLITE_ROW) {
        queue.articles.push_back({articles.Int(0), static_cast<uint32_t>(articles.Int(1)),
                                  static_cast<uint32_t>(articles.Int(2)), articles.Int(3) != 0});
    }
    return queue;
}

int64_t NzbQueueStore::AddJob(const StoredJob& job, const std::string& nzbFile) {
    Transaction transaction(db_);
    Statement insert(db_,
                     "INSERT INTO jobs(position, name, source, directory, paused)"
                     " VALUES(?, ?, ?, ?, ?)");
    // job.id is not bound; SQLite assigns the id.
    insert.Bind(1, job.position).Bind(2, job.name).Bind(3, job.source).Bind(4, job.directory);
    insert.Bind(5, job.paused ? 1 : 0);
    // A failed BEGIN returns 0 before the insert runs, so nothing is written.
    if (!transaction.begun() || !Done(insert)) return 0;
    // SQLite gives an INTEGER PRIMARY KEY left out of the insert a positive value, so 0 stays free
    // to mean failure.
    const int64_t id = sqlite3_last_insert_rowid(db_);
    std::error_code error;
    // The copy is made while the row is still uncommitted: if it fails, the return lets the
    // Transaction roll the row back, so no job exists without its copy.
    std::filesystem::copy_file(nzbFile, CopyPath(id),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error || !transaction.Commit()) {
        // A failed commit also removes the copy; the error_code overload keeps a missing file from
        // throwing.
        std::filesystem::remove(CopyPath(id), error);
        return 0;
    }
    return id;
}

bool NzbQueueStore::UpdateJob(const StoredJob& job) {
    Transaction transaction(db_);
    // Only position and paused change; name, source and directory stay as AddJob stored them.
    Statement update(db_, "UPDATE jobs SET position = ?, paused = ? WHERE id = ?");
    update.Bind(1, job.position).Bind(2, job.paused ? 1 : 0).Bind(3, job.id);
    if (!transaction.begun() || !Done(update)) return false;
    // A row is kept only when it holds a non-default value; otherwise it is deleted, and Load
    // reads the absence back as the same defaults.
    if (job.hopeless || job.acceptedMissing > 0) {
        Statement save(db_,
                       "INSERT OR REPLACE INTO repair_pauses(job, hopeless, accepted_missing)"
                       " VALUES(?, ?, ?)");
        save.Bind(1, job.id).Bind(2, job.hopeless ? 1 : 0);
        save.Bind(3, static_cast<int64_t>(job.acceptedMissing));
        if (!Done(save)) return false;
    } else {
        Statement forget(db_, "DELETE FROM repair_pauses WHERE job = ?");
        if (!Done(forget.Bind(1, job.id))) return false;
    }
    return transaction.Commit();
}

bool NzbQueueStore::SaveSetStage(int64_t job, int stage, const std::string& text) {
    // A single statement commits on its own, so no Transaction is needed; REPLACE keeps one row
    // per job.
    Statement save(db_, "INSERT OR REPLACE INTO set_stages(job, stage, text) VALUES(?, ?, ?)");
    return Done(save.Bind(1, job).Bind(2, int64_t{stage}).Bind(3, text));
}

bool NzbQueueStore::RemoveJob(int64_t id) {
    Transaction transaction(db_);
    if (!transaction.begun()) return false;
    // jobs goes last; all six deletes share one transaction, so a failure at any of them leaves
    // every row as it was.
    for (const char* sql :
         {"DELETE FROM articles WHERE job = ?", "DELETE FROM files WHERE job = ?",
          "DELETE FROM repair_pauses WHERE job = ?", "DELETE FROM file_crcs WHERE job = ?",
          "DELETE FROM set_stages WHERE job = ?",
          "DELETE FROM jobs WHERE id = ?"}) {
        Statement remove(db_, sql);
        if (!Done(remove.Bind(1, id))) return false;
    }
    if (!transaction.Commit()) return false;
    std::error_code error;
    // The copy goes only once the rows are gone for good; a failure to delete it is not reported.
    std::filesystem::remove(CopyPath(id), error);
    return true;
}

bool NzbQueueStore::SaveFile(const StoredFile& file) {
    // REPLACE on (job, idx) overwrites the file's earlier row.
    Statement save(
        db_, "INSERT OR REPLACE INTO files(job, idx, state, name, size) VALUES(?, ?, ?, ?, ?)");
    save.Bind(1, file.job).Bind(2, int64_t{file.index}).Bind(3, int64_t{file.state});
    save.Bind(4, file.name).Bind(5, static_cast<int64_t>(file.size));
    if (!Done(save)) return false;
    // Without a CRC, any CRC stored earlier is deleted so that Load reports none.
    if (!file.crc) {
        Statement forget(db_, "DELETE FROM file_crcs WHERE job = ? AND idx = ?");
        return Done(forget.Bind(1, file.job).Bind(2, int64_t{file.index}));
    }
    Statement crc(db_, "INSERT OR REPLACE INTO file_crcs(job, idx, crc) VALUES(?, ?, ?)");
    crc.Bind(1, file.job).Bind(2, int64_t{file.index}).Bind(3, int64_t{*file.crc});
    return Done(crc);
}

bool NzbQueueStore::SaveArticles(std::span<const StoredArticle> articles) {
    Transaction transaction(db_);
    if (!transaction.begun()) return false;
    // One prepared statement serves every article, and Reset after each step readies it for the
    // next bindings; an empty span commits an empty transaction and returns true.
    Statement save(
        db_, "INSERT OR REPLACE INTO articles(job, file, number, missing) VALUES(?, ?, ?, ?)");
    for (const StoredArticle& article : articles) {
        save.Bind(1, article.job).Bind(2, int64_t{article.file}).Bind(3, int64_t{article.number});
        save.Bind(4, article.missing ? 1 : 0);
        if (!Done(save)) return false;
        save.Reset();
    }
    return transaction.Commit();
}

}  // namespace gw
