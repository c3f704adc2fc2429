/*
 * Turns the configured path into a document root and opens names below it through openat2, so the
 * kernel refuses any lookup that would leave the base directory. DocumentRootOf checks the root
 * once; OpenRoot and OpenBeneath then open the root and the names below it, and OpenBeneath
 * reports an escape apart from every other failure.
 */
#include "web/document_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <strings.h>

#include <cerrno>
#include <filesystem>

namespace gw::web {

std::optional<std::string> DocumentRootOf(std::string_view path, int& error) {
    size_t lastSlash = path.rfind('/');
    std::string cut(path.substr(0, lastSlash == std::string_view::npos ? 0 : lastSlash));
    std::string root = std::filesystem::path(cut).lexically_normal().string();
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    // A path without '/' or with only a leading one, such as "x.txt" or "/x.txt", leaves nothing
    // to cut, and is refused.
    if (cut.empty() || root.empty() || root == "/") {
        error = EINVAL;
        return std::nullopt;
    }
    if (root.size() > kMaxRootLength) {
        error = ENAMETOOLONG;
        return std::nullopt;
    }
    error = 0;
    return root;
}

UniqueFd OpenRoot(const std::string& root) {
    return UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

OpenResult OpenBeneath(int baseFd, std::string_view relative, int flags) {
    while (relative.starts_with('/')) relative.remove_prefix(1);
    std::string name = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    // openat2 refuses flags that do not apply: O_PATH takes none but O_DIRECTORY.
    if ((flags & O_PATH) == 0) flags |= O_NOCTTY;
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename raced with the lookup; the kernel asks for another try.
    constexpr int kMaxAttempts = 8;
    long fd = -1;
    // After eight EINTR or EAGAIN failures the last errno decides, so the result is Missing.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        fd = syscall(SYS_openat2, baseFd, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    OpenResult result;
    if (fd >= 0) {
        result.fd.Reset(static_cast<int>(fd));
        result.status = OpenStatus::Opened;
    } else {
        // RESOLVE_BENEATH makes an escaping path fail with EXDEV; any other error, permission
        // included, counts as Missing.
        result.status = errno == EXDEV ? OpenStatus::Outside : OpenStatus::Missing;
    }
    return result;
}

}  // namespace gw::web

namespace gw::web {

bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kTemporarySuffix = ".gwpart";
    return name.size() >= kTemporarySuffix.size() &&
           strcasecmp(name.data() + name.size() - kTemporarySuffix.size(),
                      kTemporarySuffix.data()) == 0;
}

}  // namespace gw::web
