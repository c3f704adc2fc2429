// The signature store: 255 chains under one lock, backed by an append-only record file.
#include "dupes/signatures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gw {
namespace {

std::size_t CutKeyLength(std::size_t length) {
    return std::min(length, SignatureStore::kMaxKeyBytes);
}

// The chain is the sum of the key's bytes as signed 8-bit values, taken as a 32-bit unsigned
// number, modulo the chain count.
std::size_t ChainOf(const std::uint8_t* key, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<std::uint32_t>(static_cast<std::int8_t>(key[i]));
    return sum % SignatureStore::kChainCount;
}

constexpr const char* kLockedReason = "locked by another process";

// Reads the whole file; false on a read error or when it holds fewer bytes than announced, with
// errno saying why.
bool ReadWhole(int fd, std::vector<std::uint8_t>& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A read that ends early means the file shrank after fstat. Setting EIO gives the caller a
        // reason to report, since read sets none at end of file.
        if (got == 0) errno = EIO;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

SignatureRecord MakeSignature(std::span<const std::uint8_t, kSignatureBlockBytes> block) {
    // Both values cover the same 4096 bytes. A throw from Ripemd160 passes on to the caller.
    const std::uint16_t crc = Crc16(block.data(), block.size());
    const Ripemd160Digest digest = Ripemd160(block.data(), block.size());
    SignatureRecord record{};
    // Low byte first: a CRC of 0x1234 gives record bytes 0x34, then 0x12.
    record[0] = static_cast<std::uint8_t>(crc & 0xFF);
    record[1] = static_cast<std::uint8_t>(crc >> 8);
    std::copy(digest.begin(), digest.end(), record.begin() + 2);
    return record;
}

SignatureStore::SignatureStore(const std::filesystem::path& path) {
    // The lock is taken because LoadFile and its helpers require mutex_.
    MutexLock lock(mutex_);
    LoadFile(path);
}

SignatureStore::~SignatureStore() {
    MutexLock lock(mutex_);
    CloseFile();
}

void SignatureStore::LoadFile(const std::filesystem::path& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return KeepInMemoryOnly(path, std::strerror(errno));
    // A second writer could interleave with the fragment repair below; it gets memory only.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        return KeepInMemoryOnly(path, errno == EWOULDBLOCK ? kLockedReason : std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0) return KeepInMemoryOnly(path, std::strerror(errno));
    // The buffer is sized from fstat, and ReadWhole fails if fewer bytes arrive.
    std::vector<std::uint8_t> content(static_cast<std::size_t>(info.st_size));
    if (!ReadWhole(fd_, content)) return KeepInMemoryOnly(path, std::strerror(errno));
    // Rounded down to whole records: a 50-byte file gives whole = 44, which is two records plus a
    // 6-byte fragment.
    const std::size_t whole = content.size() / kSignatureRecordBytes * kSignatureRecordBytes;
    for (std::size_t at = 0; at < whole; at += kSignatureRecordBytes) {
        // A record that appears twice in the file is held only once.
        if (!ContainsLocked(content.data() + at, kSignatureRecordBytes))
            InsertLocked(content.data() + at, kSignatureRecordBytes);
    }
    // A fragment left by an interrupted append would put every later record off its boundary.
    if (whole != content.size() && ftruncate(fd_, static_cast<off_t>(whole)) != 0) {
        return KeepInMemoryOnly(path, std::strerror(errno));
    }
    // AppendLocked truncates back to this size after a torn write.
    file_size_ = whole;
}

void SignatureStore::KeepInMemoryOnly(const std::filesystem::path& path, const char* reason) {
    file_problem_ = "Signature file " + path.string() + " cannot be opened: " + reason +
                    "; signatures are kept for this run only";
    CloseFile();
}

void SignatureStore::CloseFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SignatureStore::ContainsLocked(const std::uint8_t* key, std::size_t length) const {
    const std::size_t cut = CutKeyLength(length);
    // Keys are compared after being cut to kMaxKeyBytes, so two keys that differ only beyond byte
    // 32 match.
    for (const Entry& entry : chains_[ChainOf(key, cut)]) {
        if (entry.length == cut && std::memcmp(entry.bytes.data(), key, cut) == 0) return true;
    }
    return false;
}

void SignatureStore::InsertLocked(const std::uint8_t* key, std::size_t length) {
    const std::size_t cut = CutKeyLength(length);
    Entry entry{static_cast<std::uint8_t>(cut), {}};
    std::copy(key, key + cut, entry.bytes.begin());
    chains_[ChainOf(key, cut)].push_back(entry);
}

void SignatureStore::AppendLocked(const SignatureRecord& record) {
    if (fd_ < 0) return;
    ssize_t written;
    // The write is retried only on EINTR. Any other failure leaves written at or below 0, and
    // nothing is counted.
    do {
        written = write(fd_, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    // Only a complete write advances file_size_, so file_size_ keeps marking the end of the last
    // whole record for the truncation below.
    if (written == static_cast<ssize_t>(record.size())) {
        file_size_ += record.size();
        return;
    }
    // A torn record (disk full) would shift every later one: cut it off, or stop appending.
    if (written > 0 && ftruncate(fd_, static_cast<off_t>(file_size_)) != 0) CloseFile();
}

int SignatureStore::Contains(const std::uint8_t* key, std::size_t length) const {
    MutexLock lock(mutex_);
    return ContainsLocked(key, length) ? 0 : -1;
}

void SignatureStore::Insert(const std::uint8_t* key, std::size_t length) {
    MutexLock lock(mutex_);
    InsertLocked(key, length);
}

int SignatureStore::CheckAndAdd(const SignatureRecord& record) {
    MutexLock lock(mutex_);
    // Look-up, insertion and append happen under one lock. Of two threads holding the same new
    // record, exactly one gets 0 and appends it.
    if (ContainsLocked(record.data(), record.size())) return -1;
    InsertLocked(record.data(), record.size());
    AppendLocked(record);
    return 0;
}

int SignatureStore::Claim(const SignatureRecord& record) {
    MutexLock lock(mutex_);
    // The record is held in memory but not written. Until Commit or Release, any other Claim of it
    // gets -1.
    if (ContainsLocked(record.data(), record.size())) return -1;
    InsertLocked(record.data(), record.size());
    return 0;
}

void SignatureStore::Commit(const SignatureRecord& record) {
    MutexLock lock(mutex_);
    // No check is made that the record is held; Commit only appends it.
    AppendLocked(record);
}

void SignatureStore::Release(const SignatureRecord& record) {
    MutexLock lock(mutex_);
    // A record's 22 bytes are under kMaxKeyBytes, so the chain and the comparison match the ones
    // InsertLocked used for it.
    std::vector<Entry>& chain = chains_[ChainOf(record.data(), record.size())];
    auto found = std::find_if(chain.begin(), chain.end(), [&record](const Entry& entry) {
        return entry.length == record.size() &&
               std::memcmp(entry.bytes.data(), record.data(), record.size()) == 0;
    });
    // Only the first matching entry is erased. A record that is not held is ignored.
    if (found != chain.end()) chain.erase(found);
}

std::string SignatureStore::FileProblem() const {
    MutexLock lock(mutex_);
    return file_problem_;
}

std::size_t SignatureStore::Size() const {
    MutexLock lock(mutex_);
    std::size_t count = 0;
    for (const auto& chain : chains_) count += chain.size();
    return count;
}

}  // namespace gw
