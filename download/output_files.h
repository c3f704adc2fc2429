// The output files of a post: onFile names each one, and it is created under its temporary
// name (download/output_file.h) in the directory onFile chose.
//
// Runs on the worker thread that owns the slot.
#pragma once

#include <cstddef>

#include "download/output_file.h"

namespace gw {

struct DownloadContext;
struct WorkerSlot;

// Size of the output-path buffer that onFile fills.
inline constexpr size_t kOutputPathSize = 512;

// Asks onFile for the output path of the slot's current attachment and creates its file. An
// unopened file when onFile refuses (or is not installed) or the file cannot be created (code 6
// reported); the slot's output path is then empty.
OutputFile CreateOutputFile(WorkerSlot& slot, const DownloadContext& context);

}  // namespace gw
