/*
 * Reads a PAR2 file packet by packet and checks each packet's MD5. The main, file description and
 * slice checksum packets are kept whole, while recovery slice packets are streamed through in
 * chunks and only counted. ReadPackets gathers what is kept for every set in the file into
 * Packets, and Keep bounds its size. ReadPar2Index then builds the index for the set of the first
 * intact main packet, joining that packet's file IDs to their descriptions and slice checksums.
 * ExpectedFileCrc and PaddedCrc both use zlib's CRC combining to give a zero-padded CRC-32: one
 * from the slice CRCs, the other from a file's own CRC, so the two can be compared.
 */
#include "postproc/par2_index.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace gw {
namespace {

// The views are built with explicit lengths, so the NULs inside the mark and the type names are
// part of the compared bytes instead of ending the string.
constexpr std::string_view kMagic("PAR2\0PKT", 8);
constexpr std::string_view kMainType("PAR 2.0\0Main\0\0\0\0", 16);
constexpr std::string_view kFileDescType("PAR 2.0\0FileDesc", 16);
constexpr std::string_view kSliceChecksumType("PAR 2.0\0IFSC\0\0\0\0", 16);
constexpr std::string_view kRecoverySliceType("PAR 2.0\0RecvSlic", 16);

// Header layout: the mark at 0, the 8-byte length of the whole packet (header included) at
// kLengthAt, the MD5 at kMd5At, the set ID at kSetIdAt and the 16-byte type at kTypeAt.
constexpr size_t kHeaderSize = 64;
constexpr size_t kLengthAt = 8;
constexpr size_t kMd5At = 16;
constexpr size_t kSetIdAt = 32;
constexpr size_t kTypeAt = 48;
// A description body holds the file ID, the file's MD5 and the MD5 of its first 16 KiB (16 bytes
// each), then its 8-byte length; the name follows these 56 bytes.
constexpr size_t kFileDescFixedSize = 16 * 3 + 8;
// Each slice checksum entry is a 16-byte MD5 followed by a 4-byte CRC-32; SliceCrcs reads only the
// CRC.
constexpr size_t kSliceEntrySize = 16 + 4;

// The packets we keep are read whole. The largest real one is the slice checksums of a file
// cut into the most slices a set can have (32768): 64 + 16 + 20 * 32768 bytes, under 1 MiB.
constexpr uint64_t kLargestKeptPacket = 1 << 20;
// A hostile file can repeat such packets under new file IDs; what is kept stays below this.
constexpr uint64_t kMostKeptBytes = 64 << 20;
// Packets that are not kept pass through a buffer of this size, so a recovery slice of any size
// never has to fit in memory.
constexpr size_t kStreamChunk = 64 << 10;

// The byte at the highest address is shifted in first, so bytes[0] ends up in the lowest 8 bits.
uint64_t LittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

Par2Md5 Md5At(const uint8_t* bytes) {
    Par2Md5 md5;
    std::memcpy(md5.data(), bytes, md5.size());
    return md5;
}

bool HasType(const uint8_t* header, std::string_view type) {
    return std::memcmp(header + kTypeAt, type.data(), type.size()) == 0;
}

// Construction throws std::bad_alloc when the context cannot be made or set to MD5, freeing it
// first; copying is deleted so each context is freed exactly once.
class Md5Context {
  public:
    Md5Context() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
            EVP_MD_CTX_free(context_);
            throw std::bad_alloc();
        }
    }
    ~Md5Context() { EVP_MD_CTX_free(context_); }
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;

    void Add(const uint8_t* bytes, size_t count) { EVP_DigestUpdate(context_, bytes, count); }
    Par2Md5 Digest() {
        Par2Md5 md5;
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, md5.data(), &length);
        return md5;
    }

  private:
    EVP_MD_CTX* context_;
};

// The file's bytes, read in order; a read error or an early end shows as false.
class PacketSource {
  public:
    // Takes ownership of fd: the destructor closes it, which is why ReadPackets wraps the
    // descriptor before any check that may return.
    explicit PacketSource(int fd) : fd_(fd) {}
    ~PacketSource() { close(fd_); }
    PacketSource(const PacketSource&) = delete;
    PacketSource& operator=(const PacketSource&) = delete;

    // Loops because read may return fewer bytes than asked; EINTR retries, while an error or end
    // of file (0) before count bytes gives false.
    bool Read(uint8_t* bytes, size_t count) {
        while (count > 0) {
            const ssize_t got = read(fd_, bytes, count);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            count -= static_cast<size_t>(got);
        }
        return true;
    }

  private:
    int fd_;
};

struct KeptPacket {
    Par2Md5 setId;
    std::vector<uint8_t> body;  // after the header
};

// Everything of worth in the file, by set; the index is made of one set's packets afterwards.
struct Packets {
    std::vector<KeptPacket> mains;
    // Keyed by set ID and file ID, so packets of other sets in the same file stay apart and
    // ReadPar2Index can look up one set alone.
    std::map<std::pair<Par2Md5, Par2Md5>, std::vector<uint8_t>> descriptions;  // by set, file
    std::map<std::pair<Par2Md5, Par2Md5>, std::vector<uint8_t>> sliceChecksums;
    std::map<Par2Md5, uint32_t> recoveryBlocks;
    uint32_t damaged = 0;
    // What Keep has charged so far, checked against kMostKeptBytes after each kept packet.
    uint64_t keptBytes = 0;
};

Par2Error ErrorAt(const std::string& path, uint64_t offset, const std::string& what) {
    return {path + ": packet at offset " + std::to_string(offset) + " " + what};
}

// What a set's count of recovery blocks costs in the bound of kept bytes, so that a file of
// recovery packets each from another set cannot grow the counts without limit.
constexpr uint64_t kRecoveryCountCost = 64;

// Keeps a verified packet (the first of its set and file; volumes repeat them); false when the
// kept bytes would pass the bound.
bool Keep(Packets& packets, const uint8_t* header, std::vector<uint8_t> body) {
    const Par2Md5 setId = Md5At(header + kSetIdAt);
    uint64_t cost = body.size();
    // Recovery packets arrive with an empty body since they are streamed; only the first one of
    // each set costs kRecoveryCountCost, and later ones just raise the count.
    if (HasType(header, kRecoverySliceType)) {
        const auto [count, added] = packets.recoveryBlocks.try_emplace(setId, 0);
        ++count->second;
        cost = added ? kRecoveryCountCost : 0;
    } else if (HasType(header, kMainType)) {
        // Only the first intact main packet is kept, whatever its set; the index is then built for
        // that set.
        if (!packets.mains.empty()) return true;
        packets.mains.push_back({setId, std::move(body)});
    } else {
        auto& packetsOfKind =
            HasType(header, kFileDescType) ? packets.descriptions : packets.sliceChecksums;
        // A body shorter than a file ID cannot be keyed and is dropped without error.
        if (body.size() < 16) return true;
        // A repeat of a set and file already kept is dropped and charged nothing, so copies of a
        // packet do not count against the bound.
        if (!packetsOfKind.try_emplace({setId, Md5At(body.data())}, std::move(body)).second) {
            return true;
        }
    }
    packets.keptBytes += cost;
    // The bound is checked after adding, so the packet that passes it is already stored when false
    // comes back; ReadPackets then fails the whole file.
    return packets.keptBytes <= kMostKeptBytes;
}

Expected<Packets, Par2Error> ReadPackets(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure(Par2Error{path + ": " + std::strerror(errno)});
    PacketSource source(fd);
    struct stat status {};
    // fstat works on the open descriptor, so the file checked is the one read; a directory or
    // device is refused.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return Failure(Par2Error{path + ": not a regular file"});
    }
    // The loop runs to the size seen here: bytes the file gains later are not read, and if it
    // shrinks, a Read fails with "is cut short" or "could not be read".
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    Packets packets;
    std::vector<uint8_t> chunk(kStreamChunk);
    for (uint64_t offset = 0; offset < fileSize;) {
        uint8_t header[kHeaderSize];
        // Fewer than 64 bytes left for a header is an error, not a quiet end.
        if (fileSize - offset < kHeaderSize || !source.Read(header, kHeaderSize)) {
            return Failure(ErrorAt(path, offset, "is cut short"));
        }
        if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0) {
            return Failure(ErrorAt(path, offset, "does not start with the PAR2 packet mark"));
        }
        const uint64_t length = LittleEndian64(header + kLengthAt);
        // Each later packet's offset is found by adding lengths, so a length under the header size
        // or not a multiple of 4 ends the scan with an error. Example: length 12 fails here.
        if (length < kHeaderSize || length % 4 != 0) {
            return Failure(ErrorAt(path, offset, "has length " + std::to_string(length)));
        }
        // Written as a subtraction, which cannot wrap because the loop keeps offset below
        // fileSize.
        if (length > fileSize - offset) {
            return Failure(ErrorAt(path, offset, "runs past the end of the file"));
        }
        const bool readWhole = HasType(header, kMainType) || HasType(header, kFileDescType) ||
                               HasType(header, kSliceChecksumType);
        // Only the kinds read whole are bounded; recovery and unknown packets may run to the
        // file's end, since they are streamed.
        if (readWhole && length > kLargestKeptPacket) {
            return Failure(ErrorAt(path, offset, "is larger than any real one"));
        }
        Md5Context md5;
        // The MD5 covers the packet from the set ID on: the last 32 header bytes (set ID and
        // type), then the body.
        md5.Add(header + kSetIdAt, kHeaderSize - kSetIdAt);
        std::vector<uint8_t> body;
        if (readWhole) {
            body.resize(length - kHeaderSize);
            if (!source.Read(body.data(), body.size())) {
                return Failure(ErrorAt(path, offset, "could not be read"));
            }
            md5.Add(body.data(), body.size());
        } else {
            // Example: a 200 KiB body is read as chunks of 64, 64, 64 and 8 KiB, each added to the
            // digest and then overwritten.
            for (uint64_t left = length - kHeaderSize; left > 0;) {
                const size_t count = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
                if (!source.Read(chunk.data(), count)) {
                    return Failure(ErrorAt(path, offset, "could not be read"));
                }
                md5.Add(chunk.data(), count);
                left -= count;
            }
        }
        // The offset moves past the packet before its MD5 is checked, so a damaged packet is
        // skipped and reading goes on at the next one.
        offset += length;
        // Unknown packet types are still verified, and counted as damaged on a mismatch, but never
        // kept.
        const bool counted = readWhole || HasType(header, kRecoverySliceType);
        if (md5.Digest() != Md5At(header + kMd5At)) {
            ++packets.damaged;
        } else if (counted && !Keep(packets, header, std::move(body))) {
            return Failure(Par2Error{path + ": holds more than " +
                                     std::to_string(kMostKeptBytes >> 20) +
                                     " MiB of packets to keep"});
        }
    }
    return packets;
}

// The file described by a description packet's body; none when the body is too short.
std::optional<Par2File> DescribedFile(const std::vector<uint8_t>& body) {
    // Example: a 5-byte name padded to 8 gives a 64-byte body, and the three trailing NULs are
    // dropped below; a 56-byte body gives an empty name, which IsSafeSetFileName refuses.
    if (body.size() < kFileDescFixedSize) return std::nullopt;
    Par2File file;
    file.id = Md5At(body.data());
    file.md5 = Md5At(body.data() + 16);
    file.md5First16k = Md5At(body.data() + 32);
    file.length = LittleEndian64(body.data() + 48);
    // The name is padded with NULs to a multiple of 4 bytes.
    std::string_view name(reinterpret_cast<const char*>(body.data()) + kFileDescFixedSize,
                          body.size() - kFileDescFixedSize);
    while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    file.name = name;
    return file;
}

std::vector<uint32_t> SliceCrcs(const std::vector<uint8_t>& body) {
    std::vector<uint32_t> crcs;
    // The first 16 bytes are the file ID. A trailing part shorter than an entry is ignored: a body
    // of 16 + 20 * 3 + 4 bytes gives 3 CRCs.
    for (size_t at = 16; at + kSliceEntrySize <= body.size(); at += kSliceEntrySize) {
        crcs.push_back(LittleEndian32(body.data() + at + 16));
    }
    return crcs;
}

}  // namespace

Par2IndexResult ReadPar2Index(const std::string& path) {
    Expected<Packets, Par2Error> packets = ReadPackets(path);
    if (!packets) return Failure(packets.error());
    if (packets->mains.empty()) return Failure(Par2Error{path + ": no intact main packet"});
    const KeptPacket& main = packets->mains.front();
    // The main body starts with the 8-byte slice size and the 4-byte file count, followed by
    // 16-byte file IDs.
    if (main.body.size() < 12) return Failure(Par2Error{path + ": main packet cut short"});
    Par2Index index;
    index.sliceSize = LittleEndian64(main.body.data());
    const uint32_t fileCount = LittleEndian32(main.body.data() + 8);
    // Refusing these sizes means every index returned has a slice size that ExpectedFileCrc and
    // PaddedCrc accept.
    if (index.sliceSize == 0 || index.sliceSize % 4 != 0 || index.sliceSize > kLargestSliceSize) {
        return Failure(Par2Error{path + ": slice size " + std::to_string(index.sliceSize)});
    }
    // Divides rather than multiplying the count, so nothing overflows. Example: a 60-byte body has
    // room for (60 - 12) / 16 = 3 IDs, so a count of 4 is refused; IDs past the count are not
    // read.
    if (fileCount > (main.body.size() - 12) / 16) {
        return Failure(Par2Error{path + ": main packet lists more files than it holds"});
    }
    index.damagedPackets = packets->damaged;
    // operator[] gives 0 for a set without an intact recovery packet.
    index.recoveryBlocks = packets->recoveryBlocks[main.setId];
    // A file listed twice is taken once: copies would multiply what a hostile index costs.
    std::set<Par2Md5> listed;
    for (uint32_t i = 0; i < fileCount; ++i) {
        const std::pair key(main.setId, Md5At(main.body.data() + 12 + 16 * i));
        if (!listed.insert(key.second).second) continue;
        const auto description = packets->descriptions.find(key);
        std::optional<Par2File> file;
        if (description != packets->descriptions.end()) file = DescribedFile(description->second);
        // A file without an intact description, or with one under 56 bytes, is only counted and
        // left out of files.
        if (!file) {
            ++index.filesWithoutDescription;
            continue;
        }
        if (const auto sliceChecksum = packets->sliceChecksums.find(key);
            sliceChecksum != packets->sliceChecksums.end()) {
            file->sliceCrcs = SliceCrcs(sliceChecksum->second);
        }
        index.files.push_back(std::move(*file));
    }
    return index;
}

std::optional<uint32_t> ExpectedFileCrc(const Par2File& file, uint64_t sliceSize) {
    if (sliceSize == 0 || sliceSize > kLargestSliceSize) return std::nullopt;
    // Rounded up. Example: length 10 with slices of 4 gives 3 slices, so exactly three CRCs are
    // needed; length 0 needs none and gives 0, the CRC of nothing.
    const uint64_t slices = file.length / sliceSize + (file.length % sliceSize != 0 ? 1 : 0);
    if (file.sliceCrcs.size() != slices || (slices == 0 && file.length != 0)) return std::nullopt;
    uLong crc = 0;
    for (const uint32_t sliceCrc : file.sliceCrcs) {
        // Each slice CRC stands for sliceSize bytes, so folding them in order gives the CRC of all
        // the slices joined, the last one as long as the others.
        crc = crc32_combine(crc, sliceCrc, static_cast<z_off_t>(sliceSize));
    }
    return static_cast<uint32_t>(crc);
}

uint32_t PaddedCrc(uint32_t fileCrc, uint64_t fileLength, uint64_t sliceSize) {
    if (sliceSize == 0 || sliceSize > kLargestSliceSize) return fileCrc;
    // Example: length 10 with slices of 4 gives 10 % 4 = 2, 4 - 2 = 2, 2 % 4 = 2 zeros; length 8
    // gives (4 - 0) % 4 = 0, so a full last slice adds none.
    const uint64_t padding = (sliceSize - fileLength % sliceSize) % sliceSize;
    // The CRC of the zeros is built from runs of doubling length, the padding never in memory.
    const uint8_t zero = 0;
    uLong zerosCrc = 0;
    uLong runCrc = crc32(0, &zero, 1);
    z_off_t runLength = 1;
    // runCrc is the CRC of runLength zeros, and each set bit of padding folds that run in.
    // Example: padding 6 (binary 110) skips the 1-zero run and adds the 2- and 4-zero runs. The
    // run is not doubled after the highest bit, so runLength never exceeds padding.
    for (uint64_t bits = padding; bits != 0; bits >>= 1) {
        if (bits & 1) zerosCrc = crc32_combine(zerosCrc, runCrc, runLength);
        if (bits > 1) {
            runCrc = crc32_combine(runCrc, runCrc, runLength);
            runLength *= 2;
        }
    }
    return static_cast<uint32_t>(crc32_combine(fileCrc, zerosCrc, static_cast<z_off_t>(padding)));
}

bool IsSafeSetFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Refusing separators, "." and ".." keeps a name to a single entry in the set's directory;
    // bytes below 0x20 and 0x7f are refused, while bytes from 0x80 up pass.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace gw
