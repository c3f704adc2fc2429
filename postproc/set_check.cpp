/*
 * Index entries are matched to set files by exact name. The quick check needs every indexed file
 * present, complete, of its length, and with an article CRC that, once padded to the slice size,
 * equals the CRC the index gives; any lack fails it. DamagedSlices maps the missing articles of
 * each incomplete named file onto slices. It adds indexed files absent from the set only when
 * every non-PAR2 file matched a name.
 */
#include "postproc/set_check.h"

#include <algorithm>
#include <set>

namespace gw {
namespace {

const NzbSetFile* Named(const std::vector<NzbSetFile>& files, const std::string& name) {
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&name](const NzbSetFile& file) { return file.name == name; });
    return found == files.end() ? nullptr : &*found;
}

// Ceiling division: length 10 with slice 4 gives 3, and length 0 gives 0. The divisor must not be
// zero, which DamagedSlices ensures.
uint64_t SlicesOf(uint64_t length, uint64_t sliceSize) {
    return (length + sliceSize - 1) / sliceSize;
}

// The slices the missing articles of a file of `length` bytes touch.
uint64_t DamagedSlicesOf(const NzbSetFile& file, uint64_t length, uint64_t sliceSize) {
    // A file with gaps counts every slice, as does one whose listed article sizes sum to zero.
    if (file.gaps > 0) return SlicesOf(length, sliceSize);
    uint64_t listedTotal = 0;
    for (const uint32_t bytes : file.articleBytes) listedTotal += bytes;
    if (listedTotal == 0) return SlicesOf(length, sliceSize);
    std::set<uint64_t> slices;
    uint64_t listedBefore = 0;
    for (size_t article = 0; article < file.articleBytes.size(); ++article) {
        const uint64_t listedEnd = listedBefore + file.articleBytes[article];
        if (file.articleMissing[article]) {
            // The listed offsets are scaled to the real length. For example, articles of 100 and
            // 100 bytes, length 1000, slice 300, second article missing: begin 500, end 1000, so
            // slices 1 to 3. The set keeps a slice shared by neighbouring missing articles from
            // being counted twice. Forcing end to at least begin+1 makes an empty article still
            // touch one slice.
            const auto begin = static_cast<uint64_t>(
                static_cast<long double>(listedBefore) * length / listedTotal);
            const auto end = std::max<uint64_t>(
                begin + 1,
                static_cast<uint64_t>(static_cast<long double>(listedEnd) * length / listedTotal));
            for (uint64_t slice = begin / sliceSize; slice <= (end - 1) / sliceSize; ++slice) {
                slices.insert(slice);
            }
        }
        listedBefore = listedEnd;
    }
    return slices.size();
}

}  // namespace

bool QuickCheckPasses(const Par2Index& index, const std::vector<NzbSetFile>& files) {
    if (index.files.empty() || index.filesWithoutDescription > 0) return false;
    for (const Par2File& entry : index.files) {
        const NzbSetFile* file = Named(files, entry.name);
        if (file == nullptr || !file->complete || !file->crc32 || file->size != entry.length) {
            return false;
        }
        const std::optional<uint32_t> expected = ExpectedFileCrc(entry, index.sliceSize);
        // An entry whose CRC cannot be derived fails the check.
        if (!expected || PaddedCrc(*file->crc32, file->size, index.sliceSize) != *expected) {
            return false;
        }
    }
    return true;
}

uint64_t DamagedSlices(const Par2Index& index, const std::vector<NzbSetFile>& files) {
    if (index.sliceSize == 0) return 0;
    uint64_t damaged = 0;
    uint32_t unnamedFiles = 0;
    for (const NzbSetFile& file : files) {
        if (file.kind.IsPar2()) continue;
        const auto entry =
            std::find_if(index.files.begin(), index.files.end(),
                         [&file](const Par2File& indexed) { return indexed.name == file.name; });
        if (entry == index.files.end()) {
            ++unnamedFiles;
            continue;
        }
        if (!file.complete) damaged += DamagedSlicesOf(file, entry->length, index.sliceSize);
    }
    // An unnamed data file may hold an indexed file under another name, so the absent entries are
    // not counted.
    if (unnamedFiles > 0) return damaged;
    for (const Par2File& entry : index.files) {
        if (Named(files, entry.name) == nullptr) damaged += SlicesOf(entry.length, index.sliceSize);
    }
    return damaged;
}

}  // namespace gw
