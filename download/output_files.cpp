/*
 * Creates a post's output file at the path the onFile callback returns, as a temporary file that
 * gets that name on completion; the slot's output path is set only on success, so it stays empty
 * after any failure.
 */
#include "download/output_files.h"

#include "download/download_context.h"
#include "download/worker_slot.h"
#include "engine/engine_object.h"

namespace gw {

OutputFile CreateOutputFile(WorkerSlot& slot, const DownloadContext& context) {
    slot.post->output_path.clear();
    const EngineCallbacks& events = context.events();
    if (events.onFile == nullptr) return {};
    const PostJob& post = *slot.post->job;
    char path[kOutputPathSize] = {};
    if (events.onFile(post.group.c_str(), post.subject.c_str(), slot.post->file_name.c_str(), path,
                      PostPartCount(post), slot.post->size_estimate, slot.control.index) < 0) {
        return {};
    }
    // The terminator is forced in case the callback filled the whole buffer.
    path[kOutputPathSize - 1] = '\0';
    OutputFile file = OutputFile::CreateTemporary(path, context.engine.env(), context.sweep);
    if (!file.IsOpen()) {
        context.ReportError(kErrorOutputFile, nullptr);
        return {};
    }
    slot.post->output_path = path;
    slot.post->file_bytes = 0;
    return file;
}

}  // namespace gw
