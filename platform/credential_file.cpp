// The credential file: one "key<TAB>hex(secret)" line per entry, rewritten whole through a
// temporary file and a rename, so a crash leaves either the old or the new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/credential_store.h"
#include "platform/registry_store.h"

namespace gw {
namespace {

// Owner-only modes for the file and its directory; kOthersBits selects the group and other bits
// that Private refuses, and kPermissionBits trims st_mode to the part OctalMode prints.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kOthersBits = 077;
constexpr mode_t kPermissionBits = 0777;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr const char* kDirectoryName = "secrets";
constexpr const char* kFileName = "credentials";

// Writes two lowercase hex digits per byte, high half first, so byte 0xA7 gives "a7". The output
// is always twice the input's length and never holds a tab or line break, which keeps each entry
// on one line.
std::string ToHex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHexDigits[c >> 4];
        hex += kHexDigits[c & 0xF];
    }
    return hex;
}

// Only lowercase hex digits are accepted, as ToHex writes them; an uppercase 'A' gives -1, and
// FromHex then rejects the line.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Odd length or any non-hex character gives no value, which Parse turns into a damaged-file
// failure; an empty string gives an empty secret. Example: "4142" decodes to the two bytes 0x41
// and 0x42.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// A tab in a key would split its line at the wrong place on reading, and a line break would start
// a new line; an empty key would give a line with the tab at position 0, which Parse rejects.
bool UsableKey(const std::string& key) {
    return !key.empty() && key.find_first_of("\t\n\r") == std::string::npos;
}

// Prints four octal digits of the permission bits only: st_mode 0100644 of a regular file prints
// "0644". Eight bytes hold that and the NUL.
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kPermissionBits));
    return text;
}

std::filesystem::path RegistryDirectory() {
    return std::filesystem::path(RegistryLocation()).parent_path();
}

// Keeps no entries between calls: each Lookup, Store and Remove reloads and checks the whole file,
// so changes by another process are seen, and a failed check stops every operation.
class CredentialFile : public CredentialStore {
  public:
    CredentialFile(std::string path, std::string formerPath)
        : path_(std::move(path)), former_(std::move(formerPath)) {}

    std::optional<std::string> Lookup(const std::string& key) override {
        std::map<std::string, std::string> entries;
        if (!Load(entries)) return std::nullopt;
        auto found = entries.find(key);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }

    bool Store(const std::string& key, const std::string& secret) override {
        if (!UsableKey(key)) return Fail("a credential key holds a tab or a line break");
        std::map<std::string, std::string> entries;
        // A failed load, including a damaged file, stops the write, so the entries that could not
        // be read are not replaced by a file holding only this one.
        if (!Load(entries)) return false;
        entries[key] = secret;
        return Save(entries);
    }

    bool Remove(const std::string& key) override {
        std::map<std::string, std::string> entries;
        if (!Load(entries)) return false;
        // When nothing was removed, the file is not rewritten, and a missing file stays missing.
        if (entries.erase(key) == 0) return true;
        return Save(entries);
    }

    std::string Where() const override { return path_; }
    std::string LastError() const override { return error_; }

  private:
    bool Fail(std::string why) {
        error_ = std::move(why);
        return false;
    }
    bool FailWithErrno(const std::string& subject) {
        return Fail(subject + ": " + std::strerror(errno));
    }

    std::string Directory() const { return std::filesystem::path(path_).parent_path().string(); }

    // How a reason names a path: messages name the file already.
    std::string Subject(const std::string& path) const {
        return path == path_ ? "it" : "its directory " + path;
    }

    // A directory (or file) of this user that nobody else may read, or missing.
    bool Private(const std::string& path, bool directory, bool& exists) {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link at the path fails the directory or
        // regular-file test rather than lending it the target's owner and mode.
        exists = ::lstat(path.c_str(), &info) == 0;
        // A missing path counts as success with exists false; any other lstat error is reported.
        // FailWithErrno returns false, so this expression is true only for ENOENT.
        if (!exists) return errno == ENOENT || FailWithErrno(Subject(path));
        if (directory && !S_ISDIR(info.st_mode)) return Fail(Subject(path) + " is not a directory");
        if (!directory && S_ISDIR(info.st_mode)) return Fail("it is a directory, not a file");
        if (!directory && !S_ISREG(info.st_mode)) return Fail("it is not a regular file");
        if (info.st_uid != ::geteuid()) return Fail(Subject(path) + " belongs to another user");
        if ((info.st_mode & kOthersBits) != 0) {
            return Fail(Subject(path) + " may be read by others (mode " + OctalMode(info.st_mode) +
                        "); allow its owner only: chmod " + (directory ? "700 " : "600 ") + path);
        }
        return true;
    }

    // Creates only the last level, with mode 0700. An existing directory is accepted here, and
    // Private checks it on the next Load.
    bool MakeDirectory() {
        const std::string directory = Directory();
        if (::mkdir(directory.c_str(), kDirectoryMode) == 0 || errno == EEXIST) return true;
        return FailWithErrno(Subject(directory));
    }

    // A file at the place earlier versions kept it is moved here, keeping its mode, so that no
    // stored password is lost; anything else there is left alone.
    bool MoveFormerFile(bool& exists) {
        struct stat info {};
        // There is nothing to move when no former path is given or that path is not a regular
        // file, which includes a symbolic link, since lstat does not follow it.
        if (former_.empty() || ::lstat(former_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return true;
        }
        if (!MakeDirectory()) return false;
        // ENOENT: another process moved it first.
        if (::rename(former_.c_str(), path_.c_str()) != 0 && errno != ENOENT) {
            return FailWithErrno("it could not be moved from " + former_);
        }
        // The moved file keeps its mode, so it must pass the same owner and mode checks. This call
        // also sets exists for the Load that called it.
        return Private(path_, false, exists);
    }

    // Order matters. The directory is checked before the file, and the former file is moved only
    // when the current one is absent. A file still missing after that gives an empty map with
    // success, so Store starts a new file.
    bool Load(std::map<std::string, std::string>& entries) {
        error_.clear();
        bool exists = false;
        if (!Private(Directory(), true, exists)) return false;
        if (!Private(path_, false, exists)) return false;
        if (!exists && !MoveFormerFile(exists)) return false;
        if (!exists) return true;
        // O_NOFOLLOW makes open fail when a symbolic link has been put at the path after Private
        // looked at it.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return FailWithErrno("it could not be opened");
        std::string text;
        char block[4096];
        ssize_t got;
        while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, got);
        // errno is saved before close can change it, and it is read only when the last read
        // returned -1.
        const int readError = errno;
        ::close(fd);
        if (got < 0) return Fail(std::string("it could not be read: ") + std::strerror(readError));
        return Parse(text, entries);
    }

    // A line that is not "key<TAB>hex" makes the whole file unusable: it is then neither used
    // nor rewritten, so the secrets it holds are not lost.
    bool Parse(const std::string& text, std::map<std::string, std::string>& entries) {
        // Lines end at '\n'. A last line without one is still read, and a trailing '\n' adds no
        // empty line. Example: "a\t6869\n" gives key "a" with the secret "hi".
        size_t lineNumber = 0;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++lineNumber;
            std::string_view line(text.data() + start, end - start);
            const size_t tab = line.find('\t');
            std::optional<std::string> secret;
            // A missing tab, or a tab at position 0 (an empty key), leaves secret empty, and so
            // does a blank line; each fails. A duplicate key later in the file overwrites the
            // earlier one.
            if (tab != std::string_view::npos && tab > 0) secret = FromHex(line.substr(tab + 1));
            if (!secret) {
                return Fail("it is damaged: line " + std::to_string(lineNumber) +
                            " is not a name, a tab and hex digits");
            }
            entries[std::string(line.substr(0, tab))] = *secret;
            start = end + 1;
        }
        return true;
    }

    // The map's order keeps the file sorted by key. The text goes to path.new, which is created
    // with O_EXCL and mode 0600, synced, and then renamed over the file.
    bool Save(const std::map<std::string, std::string>& entries) {
        if (!MakeDirectory()) return false;
        std::string text;
        for (const auto& [key, secret] : entries) text += key + '\t' + ToHex(secret) + '\n';
        const std::string temporary = path_ + ".new";
        ::unlink(temporary.c_str());
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0) return FailWithErrno(temporary);
        // One write call is made, and a short write counts as a failure; it is not retried.
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
            const int writeError = errno;
            ::unlink(temporary.c_str());
            return Fail(std::string("it could not be written: ") + std::strerror(writeError));
        }
        return true;
    }

    // path_ is the file and former_ the place to move an old file from (empty for none); error_ is
    // cleared at each Load.
    std::string path_;
    std::string former_;
    std::string error_;
};

}  // namespace

std::string CredentialFileLocation() {
    return (RegistryDirectory() / kDirectoryName / kFileName).string();
}

std::unique_ptr<CredentialStore> OpenCredentialFile(std::string path, std::string formerPath) {
    return std::make_unique<CredentialFile>(std::move(path), std::move(formerPath));
}

// The Secret Service comes first; the file store is the fallback, with the "credentials" file in
// the registry directory as the former path it takes over.
std::unique_ptr<CredentialStore> OpenCredentialStore() {
    if (auto service = OpenSecretService()) return service;
    return OpenCredentialFile(CredentialFileLocation(), (RegistryDirectory() / kFileName).string());
}

}  // namespace gw
