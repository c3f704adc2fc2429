/*
 * Looks up a file's subject by reading the start of its description file in the DSC directory
 * beside it. Subject checks the path length, then the shared cache, and reads the file only on a
 * miss, storing what it read. The DSC directory is opened once per reader, and OpenDescription
 * tries the exact name before scanning the directory for a name whose extension differs in case;
 * the handle and the name list last as long as the reader.
 */
#include "web/description.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_search.h"
#include "web/document_root.h"

namespace gw::web {
namespace {

constexpr std::string_view kDescriptionDir = "DSC";
constexpr std::string_view kExtension = ".DSC";
constexpr size_t kMaxDescriptionPath = 511;
constexpr size_t kDescriptionReadSize = 512;
constexpr size_t kMaxSubjectLength = 63;

// One read of at most 512 bytes: a 200-byte file with a NUL at byte 80 gives its first 63 bytes, a
// read error gives kNoSubject and an empty file an empty string.
std::string SubjectIn(int fd) {
    char bytes[kDescriptionReadSize];
    ssize_t count;
    do {
        count = ::read(fd, bytes, sizeof bytes);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return kNoSubject;
    size_t length = strnlen(bytes, static_cast<size_t>(count));
    return std::string(bytes, std::min(length, kMaxSubjectLength));
}

// Exactly the name plus the four extension characters, the name compared with case and the
// extension without: "a.bin.dsc" describes "a.bin", "A.bin.DSC" does not.
bool IsDescriptionOf(const std::string& candidate, const std::string& name) {
    return candidate.size() == name.size() + kExtension.size() && candidate.starts_with(name) &&
           strcasecmp(candidate.c_str() + name.size(), kExtension.data()) == 0;
}

}  // namespace

DescriptionReader::DescriptionReader(int directoryFd, std::string_view pathText,
                                     SubjectCache& cache)
    : directoryFd_(directoryFd),
      pathLength_(pathText.size()),
      cache_(cache),
      state_(StateOf(directoryFd)) {}

std::string DescriptionReader::Subject(const std::string& name) {
    // root + dir + "DSC/" + name + ".dsc"
    if (pathLength_ + kDescriptionDir.size() + 1 + name.size() + kExtension.size() >
        kMaxDescriptionPath) {
        return kNoSubject;
    }
    // The length check comes first, so a too long path never reaches the cache; a kNoSubject from
    // ReadSubject is stored like any other subject.
    if (std::optional<std::string> known = cache_.Find(state_, name)) return *known;
    std::string subject = ReadSubject(name);
    cache_.Store(state_, name, subject);
    return subject;
}

std::string DescriptionReader::ReadSubject(const std::string& name) {
    if (!dscDirectory_) {
        dscDirectory_ = OpenBeneath(directoryFd_, kDescriptionDir, O_PATH | O_DIRECTORY).fd;
    }
    if (!dscDirectory_->valid()) return kNoSubject;
    UniqueFd file = OpenDescription(name);
    return file.valid() ? SubjectIn(file.get()) : kNoSubject;
}

// The name as the download path writes it, else the one whose extension differs in case.
UniqueFd DescriptionReader::OpenDescription(const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK;
    OpenResult written = OpenBeneath(dscDirectory_->get(), name + std::string(kExtension), kFlags);
    // Only a missing file falls back to the scan; a name that would leave the DSC directory
    // returns its invalid descriptor as it is.
    if (written.status != OpenStatus::Missing) return std::move(written.fd);
    if (!dscNames_) {
        dscNames_.emplace();
        for (FoundEntry& entry : FindFiles(dscDirectory_->get(), "*" + std::string(kExtension))) {
            dscNames_->push_back(std::move(entry.name));
        }
    }
    auto found = std::find_if(dscNames_->begin(), dscNames_->end(),
                              [&](const std::string& n) { return IsDescriptionOf(n, name); });
    if (found == dscNames_->end()) return UniqueFd();
    return OpenBeneath(dscDirectory_->get(), *found, kFlags).fd;
}

}  // namespace gw::web
