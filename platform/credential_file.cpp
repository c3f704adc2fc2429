// The credential file: one "key<TAB>hex(secret)" line per entry, rewritten whole through a
// temporary file and a rename, so a crash leaves either the old or the new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/credential_store.h"
#include "platform/registry_store.h"

namespace gw {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kOthersBits = 077;
constexpr char kHexDigits[] = "0123456789abcdef";

std::string ToHex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHexDigits[c >> 4];
        hex += kHexDigits[c & 0xF];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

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

bool UsableKey(const std::string& key) {
    return !key.empty() && key.find_first_of("\t\n\r") == std::string::npos;
}

class CredentialFile : public CredentialStore {
  public:
    explicit CredentialFile(std::string path) : path_(std::move(path)) {}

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
        if (!Load(entries)) return false;
        entries[key] = secret;
        return Save(entries);
    }

    bool Remove(const std::string& key) override {
        std::map<std::string, std::string> entries;
        if (!Load(entries)) return false;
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

    std::string Directory() const { return std::filesystem::path(path_).parent_path().string(); }

    // Private to this user, or missing.
    bool Private(const std::string& path, bool& exists) {
        struct stat info {};
        exists = ::lstat(path.c_str(), &info) == 0;
        if (!exists) return errno == ENOENT || Fail(path + ": " + std::strerror(errno));
        if (info.st_uid != ::geteuid()) return Fail(path + " belongs to another user; not used");
        if ((info.st_mode & kOthersBits) != 0) {
            return Fail(path + " may be read by others; allow its owner only (chmod go-rwx)");
        }
        return true;
    }

    bool Load(std::map<std::string, std::string>& entries) {
        error_.clear();
        bool exists = false;
        if (!Private(Directory(), exists)) return false;
        if (!Private(path_, exists)) return false;
        if (!exists) return true;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Fail(path_ + ": " + std::strerror(errno));
        std::string text;
        char block[4096];
        ssize_t got;
        while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, got);
        ::close(fd);
        Parse(text, entries);
        return true;
    }

    // Lines that are not "key<TAB>hex" are dropped.
    static void Parse(const std::string& text, std::map<std::string, std::string>& entries) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + start, end - start);
            const size_t tab = line.find('\t');
            if (tab != std::string_view::npos && tab > 0) {
                if (auto secret = FromHex(line.substr(tab + 1))) {
                    entries[std::string(line.substr(0, tab))] = *secret;
                }
            }
            start = end + 1;
        }
    }

    bool Save(const std::map<std::string, std::string>& entries) {
        const std::string directory = Directory();
        if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            return Fail(directory + ": " + std::strerror(errno));
        }
        std::string text;
        for (const auto& [key, secret] : entries) text += key + '\t' + ToHex(secret) + '\n';
        const std::string temporary = path_ + ".new";
        ::unlink(temporary.c_str());
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0) return Fail(temporary + ": " + std::strerror(errno));
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return Fail(path_ + ": could not be written");
        }
        return true;
    }

    std::string path_;
    std::string error_;
};

}  // namespace

std::string CredentialFileLocation() {
    return (std::filesystem::path(RegistryLocation()).parent_path() / "credentials").string();
}

std::unique_ptr<CredentialStore> OpenCredentialFile(std::string path) {
    return std::make_unique<CredentialFile>(std::move(path));
}

std::unique_ptr<CredentialStore> OpenCredentialStore() {
    if (auto service = OpenSecretService()) return service;
    return OpenCredentialFile(CredentialFileLocation());
}

}  // namespace gw
