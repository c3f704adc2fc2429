#include "download/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>

#include "platform/thread_annotations.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

struct SweptDirectories {
    Mutex mutex;
    std::set<std::pair<dev_t, ino_t>> swept GUARDED_BY(mutex);
};

// Workers may still use it at process exit, so it is never destroyed.
SweptDirectories& Swept() {
    static SweptDirectories* const swept = new SweptDirectories;
    return *swept;
}

bool IsTemporaryName(const std::string& name) {
    return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

// Removes the temporary files a killed process left in `directory`, once per directory and
// process. Files of this process are created there only after the sweep (the lock is held
// across it), so none of them is ever taken for a leftover.
void RemoveLeftoversOnce(const fs::path& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return;
    SweptDirectories& swept = Swept();
    MutexLock lock(swept.mutex);
    if (!swept.swept.insert({info.st_dev, info.st_ino}).second) return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        if (IsTemporaryName(entry.path().filename().string())) fs::remove(entry.path(), error);
    }
}

// Renames without ever replacing `to`. File systems that lack such a rename get a hard link,
// which fails as well when `to` exists.
bool RenameWithoutReplacing(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

fs::path DirectoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::string TemporaryPath(const std::string& finalPath) {
    const fs::path path(finalPath);
    std::string name(kTemporaryPrefix);
    name += path.filename().string();
    name += kTemporarySuffix;
    return (path.parent_path() / name).string();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      position_(std::exchange(other.position_, 0)),
      temporary_path_(std::move(other.temporary_path_)),
      final_path_(std::move(other.final_path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        Discard();
        fd_ = std::exchange(other.fd_, -1);
        position_ = std::exchange(other.position_, 0);
        temporary_path_ = std::move(other.temporary_path_);
        final_path_ = std::move(other.final_path_);
    }
    return *this;
}

OutputFile OutputFile::CreateNew(const std::string& path) {
    OutputFile file;
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return file;
}

OutputFile OutputFile::CreateTemporary(const std::string& finalPath) {
    RemoveLeftoversOnce(DirectoryOf(finalPath));
    const std::string temporary = TemporaryPath(finalPath);
    OutputFile file = CreateNew(temporary);
    if (file.IsOpen()) {
        file.temporary_path_ = temporary;
        file.final_path_ = finalPath;
    }
    return file;
}

bool OutputFile::Write(const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        if (position_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t written = ::pwrite(fd_, next, count, static_cast<off_t>(position_));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        count -= static_cast<size_t>(written);
        position_ += static_cast<uint64_t>(written);
    }
    return true;
}

bool OutputFile::Complete() {
    if (fd_ < 0) return false;
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    if (temporary_path_.empty()) return closed;
    // A file that appeared under the final name meanwhile stays as it is.
    if (closed && RenameWithoutReplacing(temporary_path_.c_str(), final_path_.c_str())) {
        temporary_path_.clear();
        return true;
    }
    Discard();
    return false;
}

void OutputFile::Discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
}

}  // namespace gw
