// The BODY requests for a scanned post's further parts, in part order, on the post's
// connection. Up to the server's pipeline depth of them are sent ahead of their replies, from
// before the first article's text is read on, as long as the parts are in the group selected;
// a part of another group waits until the replies before it are in, then has its group
// selected. With a depth of 1 each request is sent when its part is due, as always.
//
// A part the server no longer has is asked of the other servers by its Message-ID; the
// requests sent ahead stay on the post's connection, whose replies are read next.
//
// Runs on the worker thread that owns the connection and the slot.
#pragma once

#include <cstddef>

#include "download/request_pipeline.h"

class BufferSocket;

namespace gw {

struct DownloadContext;
struct WorkerSlot;

class PartRequests {
  public:
    PartRequests(BufferSocket& connection, WorkerSlot& slot, const DownloadContext& context);

    // Sends the requests that fit ahead before the first article's text is read.
    void SendAhead();
    // Asks for the post's part `index` (in the slot's post's parts); 0 with `source` where its
    // text is then read, below 0 on failure (reported).
    int Next(size_t index, BufferSocket*& source);

  private:
    // Sends requests from next_send_ on while they fit; false when the connection failed.
    bool Fill();
    // The part's group selected when it is another: 0, or below 0 when not selected.
    int SelectGroupOf(size_t index);
    // The part was refused or its reply lost: it may be had elsewhere.
    int FromElsewhere(size_t index, int code, BufferSocket*& source);

    BufferSocket& connection_;
    WorkerSlot& slot_;
    const DownloadContext& context_;
    const int server_;
    const size_t depth_;
    RequestPipeline ahead_;
    size_t next_send_ = 0;              // the first part not yet asked for
    bool sent_during_article_ = false;  // requests went out before the first article's end
};

}  // namespace gw
