// What the workers of one server share: the document root, written before they start and
// never changed, and the cache of subjects (safe for every thread).
#pragma once

#include <string>

#include "web/subject_cache.h"

namespace gw::web {

struct Site {
    std::string root;
    SubjectCache subjects;
};

}  // namespace gw::web
