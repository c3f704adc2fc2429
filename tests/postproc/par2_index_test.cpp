/*
 * Checks ReadPar2Index, the CRC helpers and IsSafeSetFileName. The fixture writes three test files
 * and runs the par2 program on them in SetUp, so the reading tests see a real index file and two
 * recovery volumes. Other tests hand-build packets with Packet, whose header MD5 always matches,
 * so ReadPar2Index gets past the hash check and meets the fault planted in the body. Md5Of and
 * CrcOf compute the expected hashes with OpenSSL and zlib.
 */
#include "postproc/par2_index.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "test_bytes.h"

namespace gw::test {
namespace {

// The slice size handed to par2 as -s4096, which ReadPar2Index must report back.
constexpr uint64_t kSliceSize = 4096;
constexpr std::chrono::seconds kPar2Bound{60};

// A one-shot MD5 through OpenSSL's EVP interface; the length it reports is not checked.
Par2Md5 Md5Of(std::string_view bytes) {
    Par2Md5 md5;
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), md5.data(), &length, EVP_md5(), nullptr);
    return md5;
}

// zlib's crc32 started from 0 gives the plain CRC-32 of the bytes.
uint32_t CrcOf(std::string_view bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Writes the lowest byte first, exactly `size` bytes, dropping higher ones: 4096 with size 8 gives
// 0x00, 0x10 and six zero bytes.
std::string LittleEndian(uint64_t value, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// A packet with a correct MD5 whatever its body says.
std::string Packet(std::string_view type, std::string_view body) {
    // The header is the 8-byte mark, the 8-byte packet length and the 16-byte MD5, followed by the
    // 16-byte set ID and the 16-byte type, so the length is 64 plus the body. The MD5 covers
    // everything from the set ID on. A 12-byte main body therefore makes a 76-byte packet.
    const std::string setId(16, 'S');
    const std::string hashed = setId + std::string(type) + std::string(body);
    const Par2Md5 md5 = Md5Of(hashed);
    return std::string("PAR2\0PKT", 8) + LittleEndian(64 + body.size(), 8) +
           std::string(md5.begin(), md5.end()) + hashed;
}

// Built with an explicit length, because the type holds NUL bytes that would end a C string.
const std::string kMainType("PAR 2.0\0Main\0\0\0\0", 16);

// Files of a set made by the par2 program: lengths over, at and under one slice, slices of
// 4096 bytes, six recovery blocks in two volumes (2 and 4 blocks).
class Par2IndexTest : public ::testing::Test {
  protected:
    // 10000 bytes is two full slices plus 1808 bytes, 8192 is exactly two slices, and 1 byte is
    // less than one slice. Seeds 1 to 3 go to the files in the map's name order.
    void SetUp() override {
        const std::map<std::string, size_t> lengths = {
            {"over.bin", 10000}, {"whole.bin", 8192}, {"tiny.bin", 1}};
        uint32_t seed = 1;
        for (const auto& [name, length] : lengths) {
            contents_[name] = TestBytes(length, seed++);
            WriteFile(dir_ / name, contents_[name]);
        }
        // -s4096 sets the slice size, -c6 asks for six recovery blocks and -n2 for two recovery
        // files. -B makes the stored names bare file names, which the tests look up in contents_.
        std::vector<std::string> argv = {"/usr/bin/par2",
                                         "create",
                                         "-q",
                                         "-q",
                                         "-s4096",
                                         "-c6",
                                         "-n2",
                                         "-B" + dir_.path().string(),
                                         (dir_ / "set.par2").string()};
        for (const auto& entry : lengths) argv.push_back((dir_ / entry.first).string());
        const ProgramResult created = RunProgram(argv, kPar2Bound);
        // A nonzero status fails SetUp, so no test reads a set that was not made.
        ASSERT_EQ(created.status, 0) << created.out << created.err;
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    TempDir dir_;
    std::map<std::string, std::string> contents_;
};

// The index file carries no recovery blocks and each volume its own count, while every file
// describes all three data files.
TEST_F(Par2IndexTest, ReadsWhatThePar2ProgramWrote) {
    const struct {
        const char* name;
        uint32_t blocks;
    } files[] = {{"set.par2", 0}, {"set.vol0+2.par2", 2}, {"set.vol2+4.par2", 4}};
    for (const auto& par2 : files) {
        SCOPED_TRACE(par2.name);
        const Par2IndexResult index = ReadPar2Index(PathOf(par2.name));
        ASSERT_TRUE(index) << index.error().text;
        EXPECT_EQ(index->sliceSize, kSliceSize);
        EXPECT_EQ(index->recoveryBlocks, par2.blocks);
        EXPECT_EQ(index->damagedPackets, 0u);
        EXPECT_EQ(index->filesWithoutDescription, 0u);
        ASSERT_EQ(index->files.size(), contents_.size());
        for (const Par2File& file : index->files) {
            SCOPED_TRACE(file.name);
            ASSERT_EQ(contents_.count(file.name), 1u);
            const std::string& bytes = contents_[file.name];
            EXPECT_EQ(file.length, bytes.size());
            EXPECT_EQ(file.md5, Md5Of(bytes));
            // Every file is under 16384 bytes, so substr takes the whole content.
            EXPECT_EQ(file.md5First16k, Md5Of(std::string_view(bytes).substr(0, 16384)));
            // Pads to the next slice boundary: 10000 % 4096 is 1808, so 2288 zero bytes are added;
            // 8192 needs none, and the 1-byte file needs 4095.
            const size_t padding = (kSliceSize - bytes.size() % kSliceSize) % kSliceSize;
            const uint32_t paddedCrc = CrcOf(bytes + std::string(padding, '\0'));
            // Both helpers must give the CRC of the file padded with zeros to whole slices: one
            // builds it from the slice CRCs, the other extends the CRC of the unpadded bytes.
            EXPECT_EQ(ExpectedFileCrc(file, index->sliceSize), paddedCrc);
            EXPECT_EQ(PaddedCrc(CrcOf(bytes), bytes.size(), index->sliceSize), paddedCrc);
        }
    }
}

// The par2 program leaves empty files out of a set; the CRC sums still agree for them, and a
// file whose slice CRCs do not cover its length gets no expected CRC.
TEST(Par2Crc, EmptyFilesAndIncompleteSliceChecksums) {
    // A default Par2File, as for an empty file, expects CRC 0, which is also the CRC-32 of no
    // bytes.
    Par2File empty;
    EXPECT_EQ(ExpectedFileCrc(empty, kSliceSize), 0u);
    EXPECT_EQ(PaddedCrc(CrcOf(""), 0, kSliceSize), 0u);

    Par2File file;
    // A length of 4097 needs two slices, so neither one CRC nor three covers it, and a slice size
    // of 0 gives no answer.
    file.length = kSliceSize + 1;
    file.sliceCrcs = {1};
    EXPECT_EQ(ExpectedFileCrc(file, kSliceSize), std::nullopt);
    file.sliceCrcs = {1, 2, 3};
    EXPECT_EQ(ExpectedFileCrc(file, kSliceSize), std::nullopt);
    EXPECT_EQ(ExpectedFileCrc(file, 0), std::nullopt);

    // Padding of a large slice (64 MiB less one byte) without holding it.
    const std::string bytes = TestBytes(1, 9);
    // 64 << 20 is 67108864 bytes; the padded string is built here only to get the reference CRC.
    constexpr uint64_t kLargeSlice = 64 << 20;
    const std::string padded = bytes + std::string(kLargeSlice - 1, '\0');
    EXPECT_EQ(PaddedCrc(CrcOf(bytes), 1, kLargeSlice), CrcOf(padded));
}

// A packet whose MD5 does not match is skipped: a damaged description loses its file, a
// damaged recovery slice its block; the rest of the file is still read.
TEST_F(Par2IndexTest, SkipsDamagedPackets) {
    // A file's name sits in its FileDesc packet, so changing one byte there breaks that packet's
    // MD5. The file is still listed in the main packet but has no description, leaving 2 of the 3
    // files.
    std::string index = ReadFile(PathOf("set.par2"));
    const size_t name = index.find("whole.bin");
    ASSERT_NE(name, std::string::npos);
    index[name] = 'W';
    WriteFile(PathOf("damaged.par2"), index);
    const Par2IndexResult read = ReadPar2Index(PathOf("damaged.par2"));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->damagedPackets, 1u);
    EXPECT_EQ(read->filesWithoutDescription, 1u);
    EXPECT_EQ(read->files.size(), 2u);

    std::string volume = ReadFile(PathOf("set.vol2+4.par2"));
    // This finds the type field of the first recovery slice packet, which is followed by a 4-byte
    // exponent and then the data. Flipping a bit 100 bytes into the data breaks that packet's MD5
    // and drops one of the 4 blocks.
    const size_t firstSlice = volume.find(std::string("PAR 2.0\0RecvSlic", 16));
    ASSERT_NE(firstSlice, std::string::npos);
    volume[firstSlice + 16 + 4 + 100] ^= 1;  // in the slice's data
    WriteFile(PathOf("damaged.vol2+4.par2"), volume);
    const Par2IndexResult readVolume = ReadPar2Index(PathOf("damaged.vol2+4.par2"));
    ASSERT_TRUE(readVolume) << readVolume.error().text;
    EXPECT_EQ(readVolume->damagedPackets, 1u);
    EXPECT_EQ(readVolume->recoveryBlocks, 3u);
    // The descriptions are intact, so all three files are still read.
    EXPECT_EQ(readVolume->files.size(), 3u);
}

// Files whose packets cannot be followed, or whose intact packets make no sense, give an
// error naming the file and the fault.
TEST_F(Par2IndexTest, RefusesTruncatedAndHostileFiles) {
    const std::string index = ReadFile(PathOf("set.par2"));
    // Rewrites the length field of the first packet, bytes 8 to 15.
    const auto withLength = [&](uint64_t length) {
        return index.substr(0, 8) + LittleEndian(length, 8) + index.substr(16);
    };
    const std::string oversized = Packet(kMainType, std::string((1 << 20) + 4, '\0'));
    // Thirty appended bytes are fewer than a 64-byte header; 60 is below the header size and 66 is
    // not a multiple of 4; the last case claims 0xffffffff files but holds one 16-byte ID.
    const struct {
        const char* label;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"cut in a packet", index.substr(0, index.size() - 10), "runs past the end of the file"},
        {"cut in a header", index + index.substr(0, 30), "is cut short"},
        {"huge length", withLength(uint64_t{1} << 63), "runs past the end of the file"},
        {"zero length", withLength(0), "has length 0"},
        {"length under a header", withLength(60), "has length 60"},
        {"length not a multiple of 4", withLength(66), "has length 66"},
        {"no packet mark", "PAR1" + index.substr(4), "does not start with the PAR2 packet mark"},
        {"empty", "", "no intact main packet"},
        {"main packet larger than any real one", oversized, "is larger than any real one"},
        {"main packet cut short", Packet(kMainType, std::string(8, '\0')), "main packet cut short"},
        {"slice size 0", Packet(kMainType, LittleEndian(0, 8) + LittleEndian(0, 4)),
         "slice size 0"},
        {"slice size not a multiple of 4",
         Packet(kMainType, LittleEndian(4094, 8) + LittleEndian(0, 4)), "slice size 4094"},
        {"more files than listed",
         Packet(kMainType,
                LittleEndian(4096, 8) + LittleEndian(0xffffffff, 4) + std::string(16, 'F')),
         "main packet lists more files than it holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(PathOf("hostile.par2"), c.bytes);
        const Par2IndexResult read = ReadPar2Index(PathOf("hostile.par2"));
        // Every case must fail, with error text that starts with the path and ": ".
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().text.starts_with(PathOf("hostile.par2") + ": "))
            << read.error().text;
        EXPECT_NE(read.error().text.find(c.error), std::string::npos) << read.error().text;
    }
    // A directory and an absent file fail too, the latter with the system's text for the error.
    EXPECT_EQ(ReadPar2Index(dir_.path().string()).error().text,
              dir_.path().string() + ": not a regular file");
    EXPECT_EQ(ReadPar2Index(PathOf("absent.par2")).error().text,
              PathOf("absent.par2") + ": No such file or directory");
}

// A main packet that lists one file twice gives it once.
TEST(Par2Index, TakesAFileListedTwiceOnce) {
    // A FileDesc body is the file ID, two 16-byte MD5s (of the whole file and of its first 16
    // KiB), the 8-byte length and the name. The main body is the slice size, the file count 2, and
    // the same ID twice.
    const std::string fileId(16, 'F');
    const std::string description = fileId + std::string(32, 'M') + LittleEndian(3, 8) +
                                    std::string("a.b\0", 4);  // names are padded to 4 bytes
    TempDir dir;
    WriteFile(dir / "twice.par2",
              Packet(kMainType, LittleEndian(4096, 8) + LittleEndian(2, 4) + fileId + fileId) +
                  Packet(std::string("PAR 2.0\0FileDesc", 16), description));
    const Par2IndexResult read = ReadPar2Index((dir / "twice.par2").string());
    ASSERT_TRUE(read) << read.error().text;
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_EQ(read->files[0].name, "a.b");
    EXPECT_EQ(read->files[0].length, 3u);
}

// Dots inside a name or at its start, and UTF-8 letters, are allowed. Empty names, "." and "..",
// any slash or backslash, and control bytes such as newline and DEL are refused.
TEST(Par2Names, OnlyPlainNamesAreSafeInTheSetsDirectory) {
    for (const char* name :
         {"show.mkv", "a b.rar", "show..part1.rar", ".hidden", "\xc3\xa9t\xc3\xa9"}) {
        EXPECT_TRUE(IsSafeSetFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "../show.mkv", "dir/show.mkv", "dir\\show.mkv",
                             "/etc/passwd", "show\n.mkv", "show\x7f.mkv"}) {
        EXPECT_FALSE(IsSafeSetFileName(name)) << name;
    }
    // The NUL case needs an explicit length, because a C string would end at the NUL.
    EXPECT_FALSE(IsSafeSetFileName(std::string_view("show\0.mkv", 9)));
}

}  // namespace
}  // namespace gw::test
