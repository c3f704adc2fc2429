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

constexpr std::string_view kDescriptionDir = "DSC/";
constexpr std::string_view kExtension = ".DSC";
constexpr size_t kMaxDescriptionPath = 511;
constexpr size_t kDescriptionReadSize = 512;
constexpr size_t kMaxSubjectLength = 63;

std::string ReadSubject(int fd) {
    char bytes[kDescriptionReadSize];
    ssize_t count;
    do {
        count = ::read(fd, bytes, sizeof bytes);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return kNoSubject;
    size_t length = strnlen(bytes, static_cast<size_t>(count));
    return std::string(bytes, std::min(length, kMaxSubjectLength));
}

bool IsDescriptionOf(const std::string& candidate, const std::string& name) {
    return candidate.size() == name.size() + kExtension.size() && candidate.starts_with(name) &&
           strcasecmp(candidate.c_str() + name.size(), kExtension.data()) == 0;
}

}  // namespace

DescriptionReader::DescriptionReader(int directoryFd, std::string_view pathText)
    : directoryFd_(directoryFd), pathLength_(pathText.size()) {}

std::string DescriptionReader::Subject(const std::string& name) {
    if (pathLength_ + kDescriptionDir.size() + name.size() + kExtension.size() >
        kMaxDescriptionPath) {
        return kNoSubject;
    }
    std::optional<std::string> file = DescriptionName(name);
    if (!file) return kNoSubject;
    OpenResult opened = OpenBeneath(directoryFd_, *file, O_RDONLY | O_NONBLOCK);
    return opened.fd.valid() ? ReadSubject(opened.fd.get()) : kNoSubject;
}

// The path below the listed directory of name's description file, if there is one.
std::optional<std::string> DescriptionReader::DescriptionName(const std::string& name) {
    std::string written = std::string(kDescriptionDir) + name + std::string(kExtension);
    if (faccessat(directoryFd_, written.c_str(), F_OK, 0) == 0) return written;
    if (!dscNames_) {
        dscNames_.emplace();
        OpenResult dsc = OpenBeneath(directoryFd_, kDescriptionDir, O_PATH | O_DIRECTORY);
        if (dsc.fd.valid()) {
            for (FoundEntry& entry : FindFiles(dsc.fd.get(), "*" + std::string(kExtension))) {
                dscNames_->push_back(std::move(entry.name));
            }
        }
    }
    auto found = std::find_if(dscNames_->begin(), dscNames_->end(),
                              [&](const std::string& n) { return IsDescriptionOf(n, name); });
    if (found == dscNames_->end()) return std::nullopt;
    return std::string(kDescriptionDir) + *found;
}

}  // namespace gw::web
