/*
 * Creates, resumes, writes and completes output files through an Env, keeping each unfinished file
 * under a temporary name until Complete renames it without replacing anything. The first temporary
 * file made in a directory starts a one-time sweep of leftover temporary names there.
 */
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

#include "engine/env.h"
#include "nzb/nzb_file_work.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// The name needs something between prefix and suffix: ".gwpart" (7 characters, not more than 1 +
// 7) is passed over, while ".a.gwpart" (9) matches.
bool IsTemporaryName(const std::string& name) {
    return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

// A bare file name has an empty parent, so "." makes the sweep look at the current directory.
fs::path DirectoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void LeftoverSweep::RemoveLeftoversOnce(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return;
    MutexLock lock(mutex_);
    // Keyed by device and inode, so one directory reached by two spellings is swept once.
    if (!swept_.insert({info.st_dev, info.st_ino}).second) return;
    std::error_code error;
    // With an error code, a directory that cannot be read ends the loop, and a failed removal is
    // passed over.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // An NZB job's file is no leftover: the next run goes on writing it.
        if (IsTemporaryName(name) && !IsNzbTemporaryName(name)) fs::remove(entry.path(), error);
    }
}

// For example, "dl/a.bin" gives "dl/.a.bin.gwpart".
std::string TemporaryPath(const std::string& finalPath) {
    const fs::path path(finalPath);
    std::string name(kTemporaryPrefix);
    name += path.filename().string();
    name += kTemporarySuffix;
    return (path.parent_path() / name).string();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : env_(std::exchange(other.env_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      position_(std::exchange(other.position_, 0)),
      temporary_path_(std::move(other.temporary_path_)),
      final_path_(std::move(other.final_path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, and its uncompleted temporary file removed, before
        // the other's is taken over.
        Discard();
        env_ = std::exchange(other.env_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
        position_ = std::exchange(other.position_, 0);
        temporary_path_ = std::move(other.temporary_path_);
        final_path_ = std::move(other.final_path_);
    }
    return *this;
}

OutputFile OutputFile::CreateNew(const std::string& path, Env& env) {
    OutputFile file;
    file.fd_ = env.CreateNewFile(path);
    // env_ is set only on success, so an unopened file has no Env, and Resize and Discard check
    // fd_ before using it.
    if (file.fd_ >= 0) file.env_ = &env;
    return file;
}

OutputFile OutputFile::CreateTemporary(const std::string& finalPath, Env& env,
                                       LeftoverSweep& sweep) {
    sweep.RemoveLeftoversOnce(DirectoryOf(finalPath).string());
    const std::string temporary = TemporaryPath(finalPath);
    OutputFile file = CreateNew(temporary, env);
    // The paths are kept only when the file was created, so discarding a failed file never removes
    // whatever already exists at the temporary path.
    if (file.IsOpen()) {
        file.temporary_path_ = temporary;
        file.final_path_ = finalPath;
    }
    return file;
}

OutputFile OutputFile::OpenResumable(const std::string& temporaryPath, Env& env) {
    OutputFile file;
    file.fd_ = env.OpenResumableFile(temporaryPath);
    if (file.fd_ >= 0) {
        file.env_ = &env;
        // The final path is left empty here; SetFinalPath gives it once known.
        file.temporary_path_ = temporaryPath;
    }
    return file;
}

bool OutputFile::Resize(uint64_t size) {
    return fd_ >= 0 && env_->SetFileSize(fd_, size) == 0;
}

void OutputFile::Keep() {
    // With the temporary path cleared first, Discard only closes the file and leaves it on disk.
    temporary_path_.clear();
    Discard();
}

bool OutputFile::Write(const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // A position beyond the largest off_t fails instead of being passed to WriteAt.
        if (position_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t written = env_->WriteAt(fd_, next, count, position_);
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin.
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
    const bool closed = env_->CloseFile(std::exchange(fd_, -1)) == 0;
    // A file from CreateNew, or one without a temporary path, is complete once closed.
    if (temporary_path_.empty()) return closed;
    // A file that appeared under the final name meanwhile stays as it is.
    if (closed && env_->RenameWithoutReplacing(temporary_path_, final_path_)) {
        temporary_path_.clear();
        return true;
    }
    // fd_ is already closed here, so Discard only removes the temporary file.
    Discard();
    return false;
}

void OutputFile::Discard() {
    if (fd_ >= 0) env_->CloseFile(std::exchange(fd_, -1));
    if (!temporary_path_.empty()) env_->RemoveFile(temporary_path_);
    temporary_path_.clear();
}

}  // namespace gw
