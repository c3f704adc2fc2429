#include "dupes/records_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace gw {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr mode_t kCacheFileMode = 0644;
constexpr const char* kBackupSuffix = ".old";
constexpr const char* kUnfinishedSuffix = ".new";

std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// The line's leading decimal number after blanks, 0 when it starts with none; wraps at 2^32.
std::uint32_t LeadingTime(std::string_view line) {
    std::size_t i = line.find_first_not_of(" \t");
    std::uint32_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(line[i] - '0');
    }
    return value;
}

bool ReadAll(int fd, std::string* text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text->append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The lines of text that end in an LF, without their LF; a last piece without one is left out.
template <typename Visit>
void ForEachWholeLine(std::string_view text, Visit visit) {
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        visit(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
}

// The helpers below return false with errno telling why.

// Runs a clean-up step without losing the errno of the failure before it.
template <typename Step>
void KeepingErrno(Step step) {
    const int error = errno;
    step();
    errno = error;
}

bool ReadWholeFile(const std::string& name, std::string* text) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadAll(fd, text);
    KeepingErrno([fd] { close(fd); });
    return read;
}

// Creates or empties the file and writes the text to disk.
bool WriteFlushed(const std::string& name, std::string_view text) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCacheFileMode);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    KeepingErrno([fd] { close(fd); });
    return written;
}

// The file becomes the backup too while staying in place: a link made beside the backup then
// replaces it in one rename, so an earlier backup stays whole until then.
bool LinkAsBackup(const std::string& name, const std::string& backup) {
    const std::string staged = backup + kUnfinishedSuffix;
    unlink(staged.c_str());
    if (link(name.c_str(), staged.c_str()) != 0) return false;
    const bool renamed = std::rename(staged.c_str(), backup.c_str()) == 0;
    // A rename between two links of one file (a purge killed before its last step leaves the
    // backup linked to the file) does nothing and leaves the staged link behind.
    KeepingErrno([&staged] { unlink(staged.c_str()); });
    return renamed;
}

// The lines of text younger than the age, each with its LF.
std::string YoungLines(std::string_view text, std::uint32_t ageDays, std::uint32_t now) {
    const std::uint64_t ageSeconds = std::uint64_t{ageDays} * kSecondsPerDay;
    // Beyond now the limit would lie before 1970: nothing is that old.
    const bool keepAll = ageSeconds > now;
    const auto limit = static_cast<std::int32_t>(now - static_cast<std::uint32_t>(ageSeconds));
    std::string kept;
    ForEachWholeLine(text, [&](std::string_view line) {
        if (keepAll || static_cast<std::int32_t>(LeadingTime(line)) > limit) {
            kept += line;
            kept += '\n';
        }
    });
    return kept;
}

// The sentence for a purge that failed on the file `failed`, for the reason in errno.
std::string PurgeFailure(const std::string& fileName, const std::string& failed) {
    return "Records cache " + fileName + " cannot be purged: " + failed + ": " +
           std::strerror(errno) + "; the cache is left as it was";
}

}  // namespace

RecordsCache::RecordsCache(std::string fileName) : fileName_(std::move(fileName)) {
    Load();
}

RecordsCache::~RecordsCache() {
    Close();
}

void RecordsCache::Load() {
    fd_ = open(fileName_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kCacheFileMode);
    if (fd_ < 0) return KeepInMemoryOnly();
    std::string text;
    if (!ReadAll(fd_, &text)) return;
    // A crash during an append leaves a piece without an LF; appending after it would glue the
    // next record onto it, so it is cut off, or nothing is appended in this run.
    const std::size_t lastLf = text.rfind('\n');
    const std::size_t whole = lastLf == std::string::npos ? 0 : lastLf + 1;
    if (whole < text.size() && ftruncate(fd_, static_cast<off_t>(whole)) != 0) {
        KeepInMemoryOnly();
    }
    ForEachWholeLine(text, [this](std::string_view line) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) Insert(line.substr(blank + 1), LeadingTime(line));
    });
}

void RecordsCache::KeepInMemoryOnly() {
    fileProblem_ = "Records cache " + fileName_ + " cannot be opened: " + std::strerror(errno) +
                   "; records are kept for this run only";
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool RecordsCache::Insert(std::string_view subject, std::uint32_t time) {
    if (!IsNew(subject)) return false;
    records_.emplace(subject, time);
    return true;
}

bool RecordsCache::IsNew(std::string_view subject) const {
    return records_.find(subject) == records_.end();
}

void RecordsCache::Add(std::string_view subject, std::uint32_t time) {
    if (time == 0) time = Now();
    if (!Insert(subject, time) || fd_ < 0) return;
    std::string line = std::to_string(time);
    line += ' ';
    line += subject;
    line += '\n';
    // One write per line, so records appended by O_APPEND never interleave.
    [[maybe_unused]] const ssize_t written = write(fd_, line.data(), line.size());
}

std::optional<std::uint32_t> RecordsCache::AcceptedAt(std::string_view subject) const {
    const auto found = records_.find(subject);
    if (found == records_.end()) return std::nullopt;
    return found->second;
}

void RecordsCache::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    records_.clear();
}

std::string PurgeCache(const std::string& fileName, std::uint32_t ageDays) {
    return PurgeCache(fileName, ageDays, Now());
}

std::string PurgeCache(const std::string& fileName, std::uint32_t ageDays, std::uint32_t now) {
    const std::string backup = fileName + kBackupSuffix;
    std::string text;
    // Without the file, the backup of an earlier purge is read; the backup is then kept as it is.
    bool fromBackup = false;
    if (!ReadWholeFile(fileName, &text)) {
        if (errno != ENOENT) return PurgeFailure(fileName, fileName);
        if (!ReadWholeFile(backup, &text)) {
            return errno == ENOENT ? std::string() : PurgeFailure(fileName, backup);
        }
        fromBackup = true;
    }
    // The purged copy is whole on disk before anything else changes; the file itself is only
    // ever replaced by one rename.
    const std::string purged = fileName + kUnfinishedSuffix;
    std::string failed;
    if (!WriteFlushed(purged, YoungLines(text, ageDays, now))) {
        failed = purged;
    } else if (!fromBackup && !LinkAsBackup(fileName, backup)) {
        failed = backup;
    } else if (std::rename(purged.c_str(), fileName.c_str()) != 0) {
        failed = fileName;
    } else {
        return {};
    }
    const std::string failure = PurgeFailure(fileName, failed);
    unlink(purged.c_str());
    return failure;
}

}  // namespace gw
