// Content signatures of downloaded parts, and the store that remembers every signature met.
//
// A signature record is 22 bytes, the same in memory and in the signature file: the
// CRC-16/XMODEM of a part's first 4096 decoded bytes, low byte first, then their RIPEMD-160
// digest. SignatureStore holds each key once, in memory and appended to its file, which only
// grows. One store per process, built before the download workers start; every member may be
// called from any thread at once (one internal lock serialises look-up, insertion and append).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dupes/crc16.h"
#include "dupes/ripemd160.h"
#include "platform/thread_annotations.h"

namespace gw {

// Decoded bytes of a part that its signature covers; shorter parts get none.
inline constexpr std::size_t kSignatureBlockBytes = 4096;
inline constexpr std::size_t kSignatureRecordBytes = 2 + kRipemd160Bytes;
inline constexpr char kSignatureFileName[] = "./sigfile.dat";

using SignatureRecord = std::array<std::uint8_t, kSignatureRecordBytes>;

// CRC (low byte first) followed by the RIPEMD-160 digest of the block.
SignatureRecord MakeSignature(std::span<const std::uint8_t, kSignatureBlockBytes> block);

class SignatureStore {
  public:
    static constexpr std::size_t kChainCount = 255;
    // Longer keys are cut to this many bytes.
    static constexpr std::size_t kMaxKeyBytes = 32;

    // Opens or creates the file and loads its whole records. When the file cannot be opened,
    // read, or is held by another store, signatures are kept in memory only for this run, and
    // FileProblem() says so.
    explicit SignatureStore(const std::filesystem::path& path = kSignatureFileName);
    ~SignatureStore();
    SignatureStore(const SignatureStore&) = delete;
    SignatureStore& operator=(const SignatureStore&) = delete;

    // 0 when the key is held, -1 when not.
    int Contains(const std::uint8_t* key, std::size_t length) const;
    // Adds the key to memory only.
    void Insert(const std::uint8_t* key, std::size_t length);
    // -1 when the record was already held; otherwise adds it, appends it to the file with one
    // write (a failed append is not reported) and returns 0.
    int CheckAndAdd(const SignatureRecord& record);

    // A download's signatures become permanent only once its file is complete. Claim is
    // CheckAndAdd without the append: of two downloads meeting the same new record, one gets 0
    // and the other -1. The claimant then either commits the record (appends it to the file) or
    // releases it (removes it from memory), so that a failed download can be tried again.
    int Claim(const SignatureRecord& record);
    void Commit(const SignatureRecord& record);
    void Release(const SignatureRecord& record);
    // Number of keys held.
    std::size_t Size() const;
    // Empty when the file was loaded; otherwise the sentence telling the user that it cannot be
    // opened and why.
    std::string FileProblem() const;

  private:
    struct Entry {
        std::uint8_t length;
        std::array<std::uint8_t, kMaxKeyBytes> bytes;
    };

    void LoadFile(const std::filesystem::path& path) REQUIRES(mutex_);
    // Leaves the file for the rest of the run, saying why.
    void KeepInMemoryOnly(const std::filesystem::path& path, const char* reason) REQUIRES(mutex_);
    void CloseFile() REQUIRES(mutex_);
    bool ContainsLocked(const std::uint8_t* key, std::size_t length) const REQUIRES(mutex_);
    void InsertLocked(const std::uint8_t* key, std::size_t length) REQUIRES(mutex_);
    void AppendLocked(const SignatureRecord& record) REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::array<std::vector<Entry>, kChainCount> chains_ GUARDED_BY(mutex_);
    int fd_ GUARDED_BY(mutex_) = -1;                  // -1: memory only
    std::uint64_t file_size_ GUARDED_BY(mutex_) = 0;  // always whole records
    std::string file_problem_ GUARDED_BY(mutex_);
};

}  // namespace gw
