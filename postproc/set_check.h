// What the check of a downloaded set can tell without reading its files: whether the CRC-32s its
// articles made up match the PAR2 index (the quick check), and how many blocks the articles
// found missing have damaged (to fetch enough recovery volumes before the repair runs).
//
// Plain functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "nzb/nzb_queue.h"
#include "postproc/par2_index.h"

namespace gw {

// True when every file of the index is among `files` under its name, complete, of its length,
// with a CRC-32 that matches the one its slice checksums give.
bool QuickCheckPasses(const Par2Index& index, const std::vector<NzbSetFile>& files);

// The slices of the index's files that the missing articles of `files` fall into: an article's
// place in its file is taken from the listed sizes of the articles before it. A file of the
// index that none of `files` is named as counts whole when no file is left unnamed that could
// hold it (an obfuscated name). A guess: par2 has the last word.
uint64_t DamagedSlices(const Par2Index& index, const std::vector<NzbSetFile>& files);

}  // namespace gw
