/*
 * Keeps a Win32-style registry in one SQLite database: keys form a tree in the keys table below
 * two root rows, values sit in vals under their key's id and a name compared without case, and
 * each function returns a Win32 code mapped from SQLite's. Opening a key finds the file and the
 * starting id, connects only to a file that carries the expected application id and schema
 * version, then walks the backslash-separated path, adding missing levels only when creating. Each
 * opened HKEY owns its own connection until CloseRegistryKey. Every write runs in an immediate
 * transaction that first passes a quick check, once per file per process, and a new file is built
 * under a temporary name and linked into place.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/sqlite_statement.h"
#include "platform/thread_annotations.h"
#include "platform/win_errors.h"

namespace gw {

// An opened HKEY points to one of these: its own connection, the key's row id, and the file path,
// which keys opened below it reuse through Locate.
struct RegistryKey {
    sqlite3* db = nullptr;
    std::int64_t id = 0;
    std::string file;
};

namespace {

// The fixed row ids of the two root rows that kCreateTables inserts.
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;
// Long enough for another process's write to finish; registry writes are a few rows.
constexpr int kBusyTimeoutMs = 10000;
// Marks the file as ours ("GWRG"), so a foreign database is refused rather than altered.
constexpr int kApplicationId = 0x47575247;
// Stored as user_version; a file with any other value is refused with ERROR_BADDB.
constexpr int kSchemaVersion = 1;
// Used by NarrowToOwner: the bits it keeps, and the bits whose presence makes it act.
constexpr mode_t kOwnerBits = 0700;
constexpr mode_t kGroupAndOthers = 077;
// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;
// 10,000,000 ticks per second makes one tick 100 ns.
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

// The roots are rows 1 and 2, kLocalMachineId and kCurrentUserId.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES keys(id),
    name TEXT NOT NULL COLLATE NOCASE,
    last_write INTEGER NOT NULL,
    UNIQUE(parent, name));
CREATE TABLE vals(
    key INTEGER NOT NULL REFERENCES keys(id),
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, name)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, last_write) VALUES
    (1, NULL, 'HKEY_LOCAL_MACHINE', 0),
    (2, NULL, 'HKEY_CURRENT_USER', 0);
)sql";

// Only the low byte, the primary code, is looked at, so extended codes such as
// SQLITE_BUSY_SNAPSHOT map like SQLITE_BUSY. ROW and DONE count as success, so a Step result can
// be passed straight through. Unlisted codes become ERROR_REGISTRY_IO_FAILED.
int ToWin32(int sqliteCode) {
    switch (sqliteCode & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
        case SQLITE_FORMAT:
            return ERROR_BADDB;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Runs a statement that returns nothing the caller needs; a Win32 code.
int Execute(sqlite3* db, const char* sql) {
    // sqlite3_exec runs every statement in the string, so the whole schema script goes through in
    // one call.
    return ToWin32(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// A damaged file must be reported, never written to: the first write of the process to each
// file waits for SQLite's quick check. Called under the write lock.
bool SoundBeforeFirstWrite(sqlite3* db) {
    // These are shared by every connection in the process. Only files that passed are recorded, so
    // a file that fails is checked again, and fails again, on each later write.
    static Mutex mutex;
    static std::set<std::string> checked GUARDED_BY(mutex);
    // Keyed by the path SQLite reports for the main database; a null name becomes the empty
    // string.
    const char* name = sqlite3_db_filename(db, "main");
    const std::string file = name != nullptr ? name : "";
    MutexLock lock(mutex);
    if (checked.count(file) != 0) return true;
    Statement check(db, "PRAGMA quick_check(1)");
    // quick_check(1) returns the single row "ok" when it finds no problem; anything else,
    // including an error from Step, counts as unsound.
    if (check.Step() != SQLITE_ROW || check.Text(0) != "ok") return false;
    checked.insert(file);
    return true;
}

// BEGIN IMMEDIATE takes the write lock up front, so two writers queue on the busy time-out
// instead of one failing when both try to upgrade a read lock.
class WriteTransaction {
  public:
    // After a failed check the begun transaction is rolled back here and rc_ becomes ERROR_BADDB.
    // The destructor rolls back only after a successful begin, so it does not roll back a second
    // time.
    explicit WriteTransaction(sqlite3* db) : db_(db), rc_(Execute(db, "BEGIN IMMEDIATE")) {
        if (rc_ == ERROR_SUCCESS && !SoundBeforeFirstWrite(db)) {
            Execute(db, "ROLLBACK");
            rc_ = ERROR_BADDB;
        }
    }
    // An early return before Commit, or a Commit that fails, leaves committed_ false and ends in a
    // rollback.
    ~WriteTransaction() {
        if (rc_ == ERROR_SUCCESS && !committed_) Execute(db_, "ROLLBACK");
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    int status() const { return rc_; }
    int Commit() {
        const int rc = Execute(db_, "COMMIT");
        committed_ = rc == ERROR_SUCCESS;
        return rc;
    }

  private:
    sqlite3* db_;
    int rc_;
    bool committed_ = false;
};

// Worked number: at the Unix epoch ticks is 0, and the result is 11644473600 × 10000000 =
// 116444736000000000, the FILETIME of that instant.
std::int64_t FileTimeNow() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<
        std::chrono::duration<std::int64_t, std::ratio<1, kFileTimeTicksPerSecond>>>(since1970);
    return ticks.count() + kFileTimeEpochOffset * kFileTimeTicksPerSecond;
}

// HOME is used when it is set and not empty, else the password entry of the real user id, and with
// neither the current directory.
std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_dir;
    }
    return ".";
}

std::string DefaultDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG base directory rules ignore a relative XDG_CONFIG_HOME.
    const std::string base =
        config != nullptr && config[0] == '/' ? config : HomeDirectory() + "/.config";
    return base + "/gleanwire";
}

// mkdir -p with mode 0700 for every directory it creates.
void CreatePrivateDirectories(const std::string& path) {
    // The search starts at index 1, so a leading '/' gives no empty prefix. Example:
    // "/h/u/.config/x" makes "/h", "/h/u", "/h/u/.config" and then the full path. Existing levels
    // keep their modes, and any other mkdir failure stops the loop early.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

// An environment variable, when set and not empty, names the registry file itself and overrides
// the default directory.
const char* NamedLocation() {
    const char* named = std::getenv("GLEANWIRE_REGISTRY");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

// Where the roots live now; the default directory is made on the way.
std::string PrepareLocation() {
    // Only the default directory is created; the directory of a named file must already exist.
    if (NamedLocation() == nullptr) CreatePrivateDirectories(DefaultDirectory());
    return RegistryLocation();
}

// True when the file carries our marks; one statement, so both come from one snapshot.
int IsRegistry(sqlite3* db, bool* ours) {
    Statement query(db,
                    "SELECT (SELECT application_id FROM pragma_application_id), "
                    "(SELECT user_version FROM pragma_user_version)");
    const int rc = query.Step();
    // A query that returns no row at all is taken for a bad database.
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_BADDB : ToWin32(rc);
    *ours = query.Int(0) == kApplicationId && query.Int(1) == kSchemaVersion;
    return ERROR_SUCCESS;
}

// A new registry is built under a temporary name (mode 0600, so its journal is private too)
// and linked into place: no process ever sees a registry without its schema, and a file that
// exists, even an empty one, is never taken for a new registry. When another process links
// its file first, that one is used.
int CreateRegistryFile(const std::string& file) {
    std::string temporary = file + ".new-XXXXXX";
    // mkostemp fills in the XXXXXX and creates an empty file with mode 0600; SQLite then opens
    // that file and builds the schema in it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return ERROR_CANTOPEN;
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = ToWin32(sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    if (rc == ERROR_SUCCESS) {
        // The tables, the root rows and both marks go in one transaction, so the temporary file
        // holds all of them or is discarded.
        const std::string schema = std::string("BEGIN;") + kCreateTables +
                                   "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                   "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                                   "; COMMIT";
        rc = Execute(db, schema.c_str());
    }
    sqlite3_close(db);
    // Unlike rename, link fails with EEXIST when the name is taken, so a registry that another
    // process linked meanwhile is kept and used. The temporary name is unlinked in every case.
    if (rc == ERROR_SUCCESS && ::link(temporary.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        rc = ERROR_CANTOPEN;
    }
    ::unlink(temporary.c_str());
    return rc;
}

// The registry may hold passwords stored by earlier versions, and SQLite gives its journal the
// file's mode: a registry file of ours that others may read is narrowed to its owner.
void NarrowToOwner(const std::string& file) {
    // Only a regular file of the effective user with group or other bits set is changed, and chmod
    // keeps just the owner bits, so 0644 becomes 0600. A failing chmod is ignored.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_uid != ::geteuid() || (info.st_mode & kGroupAndOthers) == 0) return;
    ::chmod(file.c_str(), info.st_mode & kOwnerBits);
}

// Opens the file; only `create` may make a new one, so that looking into a missing registry
// finds no key (ERROR_FILE_NOT_FOUND) rather than leaving a file behind. A file that is not a
// registry gives ERROR_BADDB and is left as it is.
int Connect(const std::string& file, bool create, sqlite3** result) {
    struct stat info {};
    // A stat error other than ENOENT falls through to sqlite3_open_v2, which reports it.
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (int rc = CreateRegistryFile(file); rc != ERROR_SUCCESS) return rc;
    }
    sqlite3* db = nullptr;
    int rc = ToWin32(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    bool ours = false;
    if (rc == ERROR_SUCCESS) {
        // The time-out is set before the first query, so even the marks check waits on another
        // process's lock rather than failing at once.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        rc = IsRegistry(db, &ours);
    }
    if (rc == ERROR_SUCCESS && !ours) rc = ERROR_BADDB;
    // A deleted value, such as a password moved to the credential store, leaves no trace in
    // the file's free pages.
    if (rc == ERROR_SUCCESS) rc = Execute(db, "PRAGMA secure_delete = ON");
    if (rc != ERROR_SUCCESS) {
        sqlite3_close(db);
        return rc;
    }
    // Narrowing happens only once the file is known to be a registry, so a foreign file's mode is
    // never touched.
    NarrowToOwner(file);
    *result = db;
    return ERROR_SUCCESS;
}

// Backslashes separate names. Empty names from leading, trailing or doubled backslashes are
// dropped: `\A\\B\` gives A and B. A null or empty subKey gives no names, so the result is the
// parent key itself.
std::vector<std::string> SplitPath(const char* subKey) {
    std::vector<std::string> names;
    std::string name;
    for (const char* c = subKey != nullptr ? subKey : ""; *c != '\0'; ++c) {
        if (*c != '\\') {
            name += *c;
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    if (!name.empty()) names.push_back(std::move(name));
    return names;
}

// name = ? compares with the column's NOCASE collation, so "Software" finds a key stored as
// "SOFTWARE".
int FindChild(sqlite3* db, std::int64_t parent, const std::string& name, std::int64_t* id) {
    Statement query(db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
    const int rc = query.Bind(1, parent).Bind(2, name).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ToWin32(rc);
    *id = query.Int(0);
    return ERROR_SUCCESS;
}

// A new key starts with the current time as its last_write; its parent's last_write is not
// changed.
int InsertChild(sqlite3* db, std::int64_t parent, const std::string& name, std::int64_t* id) {
    Statement insert(db, "INSERT INTO keys(parent, name, last_write) VALUES (?, ?, ?)");
    const int rc = insert.Bind(1, parent).Bind(2, name).Bind(3, FileTimeNow()).Step();
    if (rc != SQLITE_DONE) return ToWin32(rc);
    *id = sqlite3_last_insert_rowid(db);
    return ERROR_SUCCESS;
}

// id moves down one level per name. When creating, a missing level is inserted and the walk goes
// on below it; otherwise the first missing level ends the walk with ERROR_FILE_NOT_FOUND. With no
// names, the starting id is the result.
int WalkPath(sqlite3* db, std::int64_t id, const std::vector<std::string>& names, bool create,
             std::int64_t* result) {
    for (const std::string& name : names) {
        int rc = FindChild(db, id, name, &id);
        if (rc == ERROR_FILE_NOT_FOUND && create) rc = InsertChild(db, id, name, &id);
        if (rc != ERROR_SUCCESS) return rc;
    }
    *result = id;
    return ERROR_SUCCESS;
}

// The database file and key id that parent stands for.
int Locate(HKEY parent, std::string* file, std::int64_t* id) {
    // The two roots map to their fixed row ids in the file that RegistryLocation names at the time
    // of the call; an opened key carries its own file and id.
    if (parent == HKEY_LOCAL_MACHINE || parent == HKEY_CURRENT_USER) {
        *file = PrepareLocation();
        *id = parent == HKEY_LOCAL_MACHINE ? kLocalMachineId : kCurrentUserId;
        return ERROR_SUCCESS;
    }
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    *file = parent->file;
    *id = parent->id;
    return ERROR_SUCCESS;
}

// The RegistryKey reaches the caller only on success. On any failure after Connect the connection
// is closed and the unique_ptr frees the struct, so *result stays null.
int OpenOrCreate(HKEY parent, const char* subKey, bool create, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto key = std::make_unique<RegistryKey>();
    std::int64_t id = 0;
    if (int rc = Locate(parent, &key->file, &id); rc != ERROR_SUCCESS) return rc;
    if (int rc = Connect(key->file, create, &key->db); rc != ERROR_SUCCESS) return rc;
    const std::vector<std::string> names = SplitPath(subKey);
    int rc = ERROR_SUCCESS;
    if (create) {
        // Creating walks and inserts inside one write transaction, so every new level appears
        // together or not at all.
        WriteTransaction transaction(key->db);
        rc = transaction.status();
        if (rc == ERROR_SUCCESS) rc = WalkPath(key->db, id, names, true, &key->id);
        if (rc == ERROR_SUCCESS) rc = transaction.Commit();
    } else {
        rc = WalkPath(key->db, id, names, false, &key->id);
    }
    if (rc != ERROR_SUCCESS) {
        sqlite3_close(key->db);
        return rc;
    }
    *result = key.release();
    return ERROR_SUCCESS;
}

// The roots are handles but not opened keys: the value and listing calls refuse them, and
// CloseRegistryKey ignores them.
bool IsOpenKey(HKEY key) {
    return key != nullptr && key != HKEY_LOCAL_MACHINE && key != HKEY_CURRENT_USER;
}

int TouchKey(sqlite3* db, std::int64_t id) {
    Statement update(db, "UPDATE keys SET last_write = ? WHERE id = ?");
    return ToWin32(update.Bind(1, FileTimeNow()).Bind(2, id).Step());
}

std::string NameOrEmpty(const char* name) {
    return name != nullptr ? name : "";
}

}  // namespace

int OpenRegistryKey(HKEY parent, const char* subKey, HKEY* result) {
    return OpenOrCreate(parent, subKey, false, result);
}

int CreateRegistryKey(HKEY parent, const char* subKey, HKEY* result) {
    return OpenOrCreate(parent, subKey, true, result);
}

// *size is set to the stored length whenever size is given, and type is filled before any size
// check. With no data buffer the call only reports the length; data without size gives
// ERROR_INVALID_PARAMETER. Example: a 10-byte value with *size 4 returns ERROR_MORE_DATA, copies
// nothing and sets *size to 10.
int QueryRegistryValue(HKEY key, const char* name, std::uint32_t* type, void* data,
                       std::uint32_t* size) {
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    Statement query(key->db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    const int rc = query.Bind(1, key->id).Bind(2, NameOrEmpty(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ToWin32(rc);
    if (type != nullptr) *type = static_cast<std::uint32_t>(query.Int(0));
    const std::uint32_t stored = query.Bytes(1);
    if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const std::uint32_t capacity = *size;
    *size = stored;
    if (data == nullptr) return ERROR_SUCCESS;
    if (stored > capacity) return ERROR_MORE_DATA;
    // The copy is skipped for an empty value, where SQLite may return a null blob pointer.
    if (stored > 0) std::memcpy(data, query.Blob(1), stored);
    return ERROR_SUCCESS;
}

int SetRegistryValue(HKEY key, const char* name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
    // Null data with size 0 is allowed and stores an empty value.
    if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    WriteTransaction transaction(key->db);
    if (transaction.status() != ERROR_SUCCESS) return transaction.status();
    // The upsert replaces the type and data of an existing value whose name matches without case,
    // or adds a new one; the key's last_write is updated in the same transaction.
    Statement upsert(key->db,
                     "INSERT INTO vals(key, name, type, data) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data");
    const int rc = upsert.Bind(1, key->id)
                       .Bind(2, NameOrEmpty(name))
                       .Bind(3, std::int64_t{type})
                       .BindBlob(4, data, size)
                       .Step();
    if (rc != SQLITE_DONE) return ToWin32(rc);
    if (int touched = TouchKey(key->db, key->id); touched != ERROR_SUCCESS) return touched;
    return transaction.Commit();
}

int DeleteRegistryValue(HKEY key, const char* name) {
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    WriteTransaction transaction(key->db);
    if (transaction.status() != ERROR_SUCCESS) return transaction.status();
    Statement erase(key->db, "DELETE FROM vals WHERE key = ? AND name = ?");
    const int rc = erase.Bind(1, key->id).Bind(2, NameOrEmpty(name)).Step();
    if (rc != SQLITE_DONE) return ToWin32(rc);
    // sqlite3_changes counts the rows the DELETE just removed. Zero means there was no such value,
    // and the transaction rolls back without touching the key.
    if (sqlite3_changes(key->db) == 0) return ERROR_FILE_NOT_FOUND;
    if (int touched = TouchKey(key->db, key->id); touched != ERROR_SUCCESS) return touched;
    return transaction.Commit();
}

// Each call runs the sorted query again with OFFSET index, so an index is a position in NOCASE
// name order at the time of the call. *nameSize is the buffer size on entry and the length without
// the NUL on return; a name of that size or longer gives ERROR_MORE_DATA with *nameSize unchanged.
// Example: "Abc" needs at least 4.
int EnumRegistrySubKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize,
                       FILETIME* lastWrite) {
    if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    Statement query(key->db,
                    "SELECT name, last_write FROM keys WHERE parent = ? ORDER BY name "
                    "LIMIT 1 OFFSET ?");
    const int rc = query.Bind(1, key->id).Bind(2, std::int64_t{index}).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ToWin32(rc);
    const std::string found = query.Text(0);
    if (found.size() >= *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<std::uint32_t>(found.size());
    if (lastWrite != nullptr) {
        // The stored 64-bit tick count is split into FILETIME's two 32-bit halves.
        const auto ticks = static_cast<std::uint64_t>(query.Int(1));
        lastWrite->dwLowDateTime = static_cast<std::uint32_t>(ticks);
        lastWrite->dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
    }
    return ERROR_SUCCESS;
}

// The vector is cleared and then filled in name order. The result is ERROR_SUCCESS when the loop
// ends on SQLITE_DONE; otherwise it is the mapped error, and the rows read so far stay in the
// vector.
int ListRegistryValues(HKEY key, std::vector<RegistryValue>* values) {
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    values->clear();
    Statement query(key->db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY name");
    query.Bind(1, key->id);
    int rc = query.Step();
    for (; rc == SQLITE_ROW; rc = query.Step()) {
        const auto* bytes = static_cast<const unsigned char*>(query.Blob(2));
        values->push_back({query.Text(0),
                           static_cast<std::uint32_t>(query.Int(1)),
                           {bytes, bytes + query.Bytes(2)}});
    }
    return ToWin32(rc);
}

// Works like ListRegistryValues, but collects the names of the direct subkeys, in NOCASE order.
int ListRegistrySubKeys(HKEY key, std::vector<std::string>* names) {
    if (!IsOpenKey(key)) return ERROR_INVALID_HANDLE;
    names->clear();
    Statement query(key->db, "SELECT name FROM keys WHERE parent = ? ORDER BY name");
    query.Bind(1, key->id);
    int rc = query.Step();
    for (; rc == SQLITE_ROW; rc = query.Step()) names->push_back(query.Text(0));
    return ToWin32(rc);
}

// Null and the roots are accepted and do nothing. An opened key's connection is closed and its
// struct freed, so the handle must not be used afterwards.
int CloseRegistryKey(HKEY key) {
    if (!IsOpenKey(key)) return ERROR_SUCCESS;
    sqlite3_close(key->db);
    delete key;
    return ERROR_SUCCESS;
}

std::string RegistryLocation() {
    const char* named = NamedLocation();
    return named != nullptr ? named : DefaultDirectory() + "/registry.db";
}

// Codes not listed here, including ERROR_REGISTRY_IO_FAILED, share the last text.
const char* RegistryErrorText(int code) {
    switch (code) {
        case ERROR_SUCCESS:
            return "success";
        case ERROR_FILE_NOT_FOUND:
            return "not found";
        case ERROR_ACCESS_DENIED:
            return "access denied (the registry file is read-only)";
        case ERROR_INVALID_HANDLE:
            return "no key is open";
        case ERROR_OUTOFMEMORY:
            return "out of memory";
        case ERROR_INVALID_PARAMETER:
            return "invalid parameter";
        case ERROR_DISK_FULL:
            return "disk full";
        case ERROR_BUSY:
            return "the registry file stayed locked by another process";
        case ERROR_MORE_DATA:
            return "buffer too small";
        case ERROR_NO_MORE_ITEMS:
            return "no more items";
        case ERROR_BADDB:
            return "the registry file is corrupt or not a registry";
        case ERROR_CANTOPEN:
            return "the registry file cannot be opened";
        default:
            return "registry I/O failed";
    }
}

}  // namespace gw
