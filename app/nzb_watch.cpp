/*
 * Moves NZB files through a watched directory and into the queue. Each Look lists the directory,
 * holds back files still growing, moves each settled one into queued/ and adds it from there, and
 * sends refused ones to failed/. When the queue reports an ended job on its own thread, JobEnded
 * stores the status under the mutex and posts a command; MoveEndedJobs later takes the stored list
 * and moves each file from queued/ to done/ or failed/. Moves and new files use numbered names, so
 * no existing file is overwritten.
 */
#include "app/nzb_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/command_ids.h"
#include "app/status_board.h"
#include "nzb/nzb_reader.h"
#include "platform/expected.h"

namespace gw {
namespace fs = std::filesystem;
namespace {

constexpr const char* kQueuedDirectory = "queued";
constexpr const char* kDoneDirectory = "done";
constexpr const char* kFailedDirectory = "failed";
// Bounds the name search: once the plain name and " (2)" to " (1000)" are all taken, the move or
// write gives up.
constexpr int kMaxNameSuffix = 1000;

struct MoveError {
    std::string text;
};

std::string NameWithSuffix(const std::string& name, int suffix) {
    // Suffix 1 is the plain name; otherwise the number goes before the extension, so with an
    // extension length of 4, a.nzb and 2 give a (2).nzb.
    if (suffix == 1) return name;
    const size_t stem = name.size() - NzbExtensionLength(name);
    return name.substr(0, stem) + " (" + std::to_string(suffix) + ")" + name.substr(stem);
}

// Moves the file into `directory`, made when missing, under the first of its names that is free;
// gives the new path.
Expected<std::string, MoveError> MoveInto(const std::string& from, const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return Failure(MoveError{directory.string() + " cannot be made: " + error.message()});
    const std::string name = fs::path(from).filename().string();
    for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
        const std::string to = (directory / NameWithSuffix(name, suffix)).string();
        // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing a file, in the
        // same step as the check; only EEXIST moves on to the next name.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return to;
        }
        if (errno != EEXIST) {
            return Failure(
                MoveError{from + " cannot be moved to " + to + ": " + std::strerror(errno)});
        }
    }
    return Failure(MoveError{from + " cannot be moved to " + directory.string() +
                             ": every name for it is taken"});
}

// Creates a new file and writes all of `bytes`; false with errno set when either fails.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL fails with EEXIST when the name exists, which WriteQueuedNzb takes as the cue to try
    // the next suffix.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<size_t>(count);
    }
    // Saved before close, which could change errno; after a short write the caller sees the
    // write's error, after a failed close the close's.
    const int writeError = errno;
    if (::close(fd) != 0 || written < bytes.size()) {
        if (written < bytes.size()) errno = writeError;
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool IsNzbFileName(std::string_view name) {
    return NzbExtensionLength(name) > 0;
}

Expected<std::string, std::string> WriteQueuedNzb(const std::string& directory,
                                                  const std::string& fileName,
                                                  const std::string& document) {
    const fs::path queued = fs::path(directory) / kQueuedDirectory;
    std::error_code error;
    fs::create_directories(queued, error);
    if (error) return Failure(queued.string() + " cannot be made: " + error.message());
    for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
        const std::string path = (queued / NameWithSuffix(fileName, suffix)).string();
        if (WriteNewFile(path, document)) return path;
        if (errno != EEXIST) return Failure(path + " cannot be written: " + std::strerror(errno));
    }
    return Failure(queued.string() + ": every name for " + fileName + " is taken");
}

NzbWatch::NzbWatch(NzbQueue& queue, StatusBoard& board) : queue_(queue), board_(board) {
    // The queue holds a callback into this object; the destructor clears it.
    queue_.OnJobEnded([this](const NzbJobStatus& status) { JobEnded(status); });
}

NzbWatch::~NzbWatch() {
    queue_.OnJobEnded(nullptr);
}

int NzbWatch::Look(const std::string& directory, const std::string& downloadPath) {
    // Only on the first look, each ended job still listed by the queue has its file moved on.
    if (!looked_) {
        looked_ = true;
        for (const NzbJobStatus& job : queue_.Jobs()) {
            if (job.Ended()) MoveEndedJob(job, directory);
        }
    }
    int queued = 0;
    for (const std::string& name : SettledFiles(directory)) {
        if (Queue(directory, name, downloadPath)) ++queued;
    }
    // This look's problems become the ones said; a problem missing from one look is said again if
    // it comes back later.
    problemsSaid_ = std::move(problemsNow_);
    problemsNow_.clear();
    return queued;
}

std::vector<std::string> NzbWatch::SettledFiles(const std::string& directory) {
    std::map<std::string, std::uintmax_t> waiting;
    std::vector<std::string> settled;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statError;
        // Hidden names, non-NZB names and anything that is not a regular file are skipped; a
        // failed stat also skips the entry.
        if (name.front() == '.' || !IsNzbFileName(name) || !entry->is_regular_file(statError)) {
            continue;
        }
        const std::uintmax_t size = entry->file_size(statError);
        if (statError) continue;
        if (Settled(entry->path().string(), name, size)) {
            settled.push_back(name);
        } else {
            waiting.emplace(name, size);
        }
    }
    // Replaced at each look, so a file that vanished or has settled is no longer remembered as
    // waiting.
    waiting_ = std::move(waiting);
    // A missing directory is one not in use.
    if (error && error != std::errc::no_such_file_or_directory) {
        Problem("NZB directory " + directory + " cannot be read: " + error.message());
    }
    std::sort(settled.begin(), settled.end());
    return settled;
}

void NzbWatch::Problem(const std::string& text) {
    if (!problemsSaid_.contains(text)) board_.AppendLine(kStatusLog, text);
    problemsNow_.insert(text);
}

bool NzbWatch::Settled(const std::string& path, const std::string& name, std::uintmax_t size) {
    // Example: a file first seen 2 s after its last write waits with its size; at the next look an
    // unchanged size settles it, and a grown one waits again.
    if (const auto seen = waiting_.find(name); seen != waiting_.end()) return seen->second == size;
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(path, error);
    return !error && fs::file_time_type::clock::now() - written >= kLookInterval;
}

bool NzbWatch::Queue(const std::string& directory, const std::string& name,
                     const std::string& downloadPath) {
    // Moving into queued/ first puts the job's source path in queued/, which MoveEndedJob requires
    // before it moves the file on.
    const Expected<std::string, MoveError> queued =
        MoveInto((fs::path(directory) / name).string(), fs::path(directory) / kQueuedDirectory);
    if (!queued) {
        Problem(queued.error().text);
        return false;
    }
    const Expected<int64_t, NzbError> added = queue_.Add(*queued, downloadPath);
    if (added) {
        board_.AppendLine(kStatusLog, "NZB file queued: " + *queued);
        return true;
    }
    const Expected<std::string, MoveError> failed =
        MoveInto(*queued, fs::path(directory) / kFailedDirectory);
    board_.AppendLine(kStatusLog, added.error().text + "; " +
                                      (failed ? "moved to " + *failed : failed.error().text));
    return false;
}

void NzbWatch::JobEnded(const NzbJobStatus& status) {
    {
        MutexLock lock(mutex_);
        // Runs on a worker's thread; the mutex covers only ended_, and the file move is left to
        // the GUI thread through the posted command.
        ended_.push_back(status);
    }
    board_.PostCommand(command::kNzbJobEnded);
}

void NzbWatch::MoveEndedJobs(const std::string& directory) {
    std::vector<NzbJobStatus> ended;
    {
        MutexLock lock(mutex_);
        // Swapping under the lock empties ended_ and keeps the slow file moves outside it.
        ended.swap(ended_);
    }
    for (const NzbJobStatus& job : ended) MoveEndedJob(job, directory);
}

// Only a file the watcher queued moves on; one opened from elsewhere stays where it was.
void NzbWatch::MoveEndedJob(const NzbJobStatus& job, const std::string& directory) {
    std::error_code error;
    const fs::path queuedDirectory = fs::path(directory) / kQueuedDirectory;
    // A failed comparison, such as a missing queued/, also leaves the file where it is.
    if (!fs::equivalent(fs::path(job.source).parent_path(), queuedDirectory, error)) return;
    const char* into = job.EndedWell() ? kDoneDirectory : kFailedDirectory;
    const Expected<std::string, MoveError> moved = MoveInto(job.source, fs::path(directory) / into);
    board_.AppendLine(kStatusLog, moved ? "NZB job " + job.name + " " + NzbJobStateText(job.state) +
                                              ": moved to " + *moved
                                        : moved.error().text);
}

}  // namespace gw
