// Signature records, the CRC and digest they are made of, and the signature store with its file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "dupes/signatures.h"
#include "temp_dir.h"

namespace gw {
namespace {

// Two lowercase hex digits per byte, high nibble first.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// Byte i is seed × 31 + i × 7, cut to 8 bits; 31 is odd, so byte 0 alone differs for any two seeds
// from 0 to 255.
SignatureRecord Record(std::uint8_t seed) {
    SignatureRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return record;
}

// The raw bytes of a record, to compare with the file's contents.
std::string Bytes(const SignatureRecord& record) {
    return {record.begin(), record.end()};
}

TEST(SignatureDigests, PublishedVectors) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc16(check.data(), check.size()), 0x31C3);
    EXPECT_EQ(Crc16("A", 1), 0x58E5);
    // Empty input gives 0.
    EXPECT_EQ(Crc16("", 0), 0);

    const std::vector<std::pair<std::string, std::string>> ripemd = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    };
    for (const auto& [text, digest] : ripemd) {
        const Ripemd160Digest got = Ripemd160(text.data(), text.size());
        EXPECT_EQ(Hex(got.data(), got.size()), digest) << text;
    }
}

TEST(SignatureDigests, RecordIsCrcLowByteFirstThenDigest) {
    std::array<std::uint8_t, kSignatureBlockBytes> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i % 251);
    // CRC 0xF59C, then the digest; computed independently of this code.
    const SignatureRecord record = MakeSignature(block);
    // 44 hex digits make 22 bytes: 0xF59C as 9c then f5, then the 20 bytes of the 160-bit digest.
    EXPECT_EQ(Hex(record.data(), record.size()), "9cf552b66d343fe3b8f0ac43bd2d00fc735a632a711a");
}

// Each test gets its own file in a fresh temporary directory.
class SignatureStoreTest : public ::testing::Test {
  protected:
    std::filesystem::path File() const { return dir_ / "sigfile.dat"; }
    std::string Contents() const { return test::ReadFile(File()); }

    test::TempDir dir_;
};

TEST_F(SignatureStoreTest, MissingFileIsCreatedAndRecordsPersist) {
    {
        SignatureStore store(File());
        EXPECT_EQ(store.Size(), 0u);
        // The constructor creates the file even before any record is added.
        EXPECT_TRUE(std::filesystem::exists(File()));
        // CheckAndAdd returns 0 for a record it did not hold, which it then adds, and -1 for one
        // it holds already.
        EXPECT_EQ(store.CheckAndAdd(Record(1)), 0);
        EXPECT_EQ(store.CheckAndAdd(Record(1)), -1);
        EXPECT_EQ(store.CheckAndAdd(Record(2)), 0);
    }
    // Records are stored back to back, raw, in the order they were added; the duplicate adds
    // nothing.
    EXPECT_EQ(Contents(), Bytes(Record(1)) + Bytes(Record(2)));
    SignatureStore reloaded(File());
    EXPECT_EQ(reloaded.Size(), 2u);
    EXPECT_EQ(reloaded.CheckAndAdd(Record(2)), -1);
    EXPECT_EQ(reloaded.CheckAndAdd(Record(3)), 0);
    EXPECT_EQ(Contents().size(), 3 * kSignatureRecordBytes);
}

TEST_F(SignatureStoreTest, LoadsWholeRecordsAndHoldsDuplicatesOnce) {
    std::string file;
    for (std::uint8_t seed = 0; seed < 10; ++seed) file += Bytes(Record(seed));
    // Ten distinct records, then duplicates of records 4 and 0, then a 5-byte fragment.
    test::WriteFile(File(), file + Bytes(Record(4)) + Bytes(Record(0)) + "12345");
    SignatureStore store(File());
    EXPECT_EQ(store.Size(), 10u);
    for (std::uint8_t seed = 0; seed < 10; ++seed)
        EXPECT_EQ(store.Contains(Record(seed).data(), kSignatureRecordBytes), 0);
    EXPECT_EQ(store.Contains(Record(10).data(), kSignatureRecordBytes), -1);
    // The duplicates stay in the file, though held once in memory; only the fragment is cut.
    EXPECT_EQ(Contents().size(), 12 * kSignatureRecordBytes);  // the fragment is cut off
}

TEST_F(SignatureStoreTest, AppendAfterTornRecordStaysAligned) {
    // A crash during an append left 7 bytes of a third record.
    test::WriteFile(File(), Bytes(Record(1)) + Bytes(Record(2)) + Bytes(Record(3)).substr(0, 7));
    {
        SignatureStore store(File());
        EXPECT_EQ(store.Size(), 2u);
        EXPECT_EQ(store.CheckAndAdd(Record(4)), 0);
    }
    // The fragment was cut when the file was loaded, so the new record starts at a record
    // boundary.
    EXPECT_EQ(Contents(), Bytes(Record(1)) + Bytes(Record(2)) + Bytes(Record(4)));
    SignatureStore reloaded(File());
    EXPECT_EQ(reloaded.Contains(Record(4).data(), kSignatureRecordBytes), 0);
}

TEST_F(SignatureStoreTest, AppendCutShortByFullDiskLeavesNoFragment) {
    test::WriteFile(File(), Bytes(Record(1)));
    SignatureStore store(File());
    // A file-size limit makes the next write stop 10 bytes into the record, as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // The file may grow only to one whole record plus 10 bytes.
    limited.rlim_cur = kSignatureRecordBytes + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int torn = store.CheckAndAdd(Record(2));
    // Restored before the next calls so that record 3 can be written.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(torn, 0);  // still held in memory for this run
    EXPECT_EQ(store.CheckAndAdd(Record(2)), -1);
    EXPECT_EQ(store.CheckAndAdd(Record(3)), 0);
    // The 10-byte piece of the failed write is gone: record 3 follows record 1 directly.
    EXPECT_EQ(Contents(), Bytes(Record(1)) + Bytes(Record(3)));
}

TEST_F(SignatureStoreTest, SecondStoreOnTheSameFileKeepsToMemory) {
    SignatureStore first(File());
    // The first store keeps the file's lock, so the second cannot use the file.
    SignatureStore second(File());
    EXPECT_EQ(first.FileProblem(), "");
    EXPECT_EQ(second.FileProblem(), "Signature file " + File().string() +
                                        " cannot be opened: locked by another process; "
                                        "signatures are kept for this run only");
    EXPECT_EQ(second.CheckAndAdd(Record(1)), 0);
    EXPECT_EQ(second.CheckAndAdd(Record(1)), -1);
    EXPECT_EQ(first.CheckAndAdd(Record(2)), 0);
    // Only the first store writes, and what the second added in memory never reaches the file.
    EXPECT_EQ(Contents(), Bytes(Record(2)));
}

TEST_F(SignatureStoreTest, UnopenableFileKeepsToMemory) {
    SignatureStore store(dir_ / "missing-dir" / "sigfile.dat");
    EXPECT_EQ(store.FileProblem(), "Signature file " +
                                       (dir_ / "missing-dir" / "sigfile.dat").string() +
                                       " cannot be opened: No such file or directory; "
                                       "signatures are kept for this run only");
    EXPECT_EQ(store.CheckAndAdd(Record(1)), 0);
    EXPECT_EQ(store.CheckAndAdd(Record(1)), -1);
    // The store creates no missing directories.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing-dir"));
}

TEST_F(SignatureStoreTest, DefaultFileIsInTheWorkingDirectory) {
    // The default file is sigfile.dat in the working directory, which this object restores at the
    // end of the scope.
    test::ScopedWorkingDir in_dir(dir_.path());
    SignatureStore store;
    EXPECT_EQ(store.CheckAndAdd(Record(1)), 0);
    EXPECT_EQ(Contents(), Bytes(Record(1)));
}

TEST_F(SignatureStoreTest, KeysCompareOverTheirWholeLengthAndAreCutTo32Bytes) {
    SignatureStore store(File());
    const SignatureRecord record = Record(1);
    store.Insert(record.data(), record.size());
    // Exact-size prefix: comparing over the stored 22 bytes would read past it.
    const std::vector<std::uint8_t> prefix(record.begin(), record.begin() + 5);
    // The 5-byte prefix does not match the stored 22-byte record.
    EXPECT_EQ(store.Contains(prefix.data(), prefix.size()), -1);
    EXPECT_EQ(store.Contains(record.data(), record.size()), 0);

    std::vector<std::uint8_t> long_key(40, 0x5a);
    store.Insert(long_key.data(), long_key.size());
    long_key.back() = 0x01;  // differs only past the 32 bytes kept
    EXPECT_EQ(store.Contains(long_key.data(), long_key.size()), 0);
    EXPECT_EQ(Contents(), "");  // Insert touches memory only
}

TEST_F(SignatureStoreTest, RacingWorkersAddANewRecordOnce) {
    constexpr int kWorkers = 6;
    constexpr int kRounds = 50;
    SignatureStore store(File());
    for (int round = 0; round < kRounds; ++round) {
        const SignatureRecord record = Record(static_cast<std::uint8_t>(round));
        std::atomic<int> added{0};
        std::atomic<int> refused{0};
        // All workers are held at the latch and call CheckAndAdd at the same moment.
        std::latch start(kWorkers);
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&] {
                start.arrive_and_wait();
                (store.CheckAndAdd(record) == 0 ? added : refused)++;
            });
        }
        for (std::thread& worker : workers) worker.join();
        ASSERT_EQ(added.load(), 1) << round;
        ASSERT_EQ(refused.load(), kWorkers - 1) << round;
        // The file grows by exactly one record each round.
        ASSERT_EQ(Contents().size(), (round + 1) * kSignatureRecordBytes) << round;
    }
}

}  // namespace
}  // namespace gw
