#include "dupes/records_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

namespace gw {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr mode_t kCacheFileMode = 0644;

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

}  // namespace

RecordsCache::RecordsCache(std::string fileName) : fileName_(std::move(fileName)) {
    Load();
}

RecordsCache::~RecordsCache() {
    Close();
}

void RecordsCache::Load() {
    fd_ = open(fileName_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kCacheFileMode);
    if (fd_ < 0) return;
    std::string text;
    if (!ReadAll(fd_, &text)) return;
    // A crash during an append leaves a piece without an LF; appending after it would glue the
    // next record onto it, so it is cut off, or nothing is appended in this run.
    const std::size_t lastLf = text.rfind('\n');
    const std::size_t whole = lastLf == std::string::npos ? 0 : lastLf + 1;
    if (whole < text.size() && ftruncate(fd_, static_cast<off_t>(whole)) != 0) {
        close(fd_);
        fd_ = -1;
    }
    ForEachWholeLine(text, [this](std::string_view line) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) Insert(line.substr(blank + 1), LeadingTime(line));
    });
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

void PurgeCache(const std::string& fileName, std::uint32_t ageDays) {
    PurgeCache(fileName, ageDays, Now());
}

void PurgeCache(const std::string& fileName, std::uint32_t ageDays, std::uint32_t now) {
    const std::uint64_t ageSeconds = std::uint64_t{ageDays} * kSecondsPerDay;
    // Beyond now the limit would lie before 1970: nothing is that old.
    const bool keepAll = ageSeconds > now;
    const auto limit = static_cast<std::int32_t>(now - static_cast<std::uint32_t>(ageSeconds));
    const std::string oldName = fileName + ".old";
    // A missing file is no reason to stop (an earlier cache.old is then purged), but any other
    // failed rename is: opening fileName for writing would overwrite the live records.
    if (std::rename(fileName.c_str(), oldName.c_str()) != 0 && errno != ENOENT) return;
    const int in = open(oldName.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    const int out =
        open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCacheFileMode);
    std::string text;
    if (out >= 0 && ReadAll(in, &text)) {
        std::string kept;
        ForEachWholeLine(text, [&](std::string_view line) {
            if (keepAll || static_cast<std::int32_t>(LeadingTime(line)) > limit) {
                kept += line;
                kept += '\n';
            }
        });
        WriteAll(out, kept);
    }
    if (out >= 0) close(out);
    close(in);
}

}  // namespace gw
