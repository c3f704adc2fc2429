// Posts that come from somewhere else than the header scan (the NZB queue): after its passes
// over the groups, a run queues them for the workers until the source has none left.
//
// Called from the engine thread; an implementation is shared with the threads that fill it.
#pragma once

#include <memory>

#include "engine/post_job.h"

namespace gw {

class PostSource {
  public:
    virtual ~PostSource() = default;
    // A run is about to start (on the thread that starts it): posts given up in an earlier run
    // may be handed out again.
    virtual void RunStarts() = 0;
    // The next post to download, or null when none is ready now.
    virtual std::unique_ptr<PostJob> NextPost() = 0;
    // Whether NextPost would give a post; a run may then start without groups.
    virtual bool HasPosts() const = 0;
    // Whether posts may come without anything being added (a check of a downloaded set may ask
    // for more of it): the run waits for them instead of ending.
    virtual bool MorePostsAwaited() const { return false; }
};

}  // namespace gw
