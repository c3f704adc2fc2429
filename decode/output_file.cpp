/*
 * Wraps a POSIX descriptor for writing output files and asks the onFile callback for each
 * attachment's path. CreateOutputFile clears the slot's output path first and sets it only once
 * the file has opened, so a refused or failed attempt leaves nothing for clean-up to delete.
 */
#include "decode/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "decode/download_context.h"
#include "engine/worker_slot.h"

namespace gw {

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // Closing its own descriptor before taking the other one avoids a leak; the self-check
        // keeps it from closing the descriptor it is about to take.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OutputFile OutputFile::CreateNew(const std::string& path) {
    OutputFile file;
    // O_CLOEXEC keeps the descriptor out of any child process this one starts.
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return file;
}

bool OutputFile::Write(const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = ::write(fd_, next, count);
        // An interrupted write is retried. Short writes loop on the bytes still left, and a zero
        // or an error return gives false.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

void OutputFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

OutputFile CreateOutputFile(WorkerSlot& slot, const DownloadContext& context) {
    slot.output_path.clear();
    if (context.events == nullptr || context.events->onFile == nullptr) return {};
    const PostJob& post = *slot.post;
    char path[kOutputPathSize] = {};
    if (context.events->onFile(post.group.c_str(), post.subject.c_str(), slot.file_name.c_str(),
                               path, PostPartCount(post), slot.size_estimate, slot.index) < 0) {
        return {};
    }
    // Guarantees a NUL even when onFile filled the whole buffer.
    path[kOutputPathSize - 1] = '\0';
    OutputFile file = OutputFile::CreateNew(path);
    if (!file.IsOpen()) {
        context.ReportError(kErrorOutputFile, nullptr);
        return {};
    }
    slot.output_path = path;
    return file;
}

}  // namespace gw
