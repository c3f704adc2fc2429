// A post found by the header scan: the subject lines (articles) that make it up, ordered by
// part number. A post belongs to the engine thread until it is queued, then to the worker that
// takes it, which destroys it; its strings may be released on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/part_numbers.h"

namespace gw {

class NzbFileWork;  // nzb/nzb_file_work.h

// One scanned subject line.
struct ArticleRecord {
    std::string subject;         // upper-cased, as onSubject left it
    std::string group;           // group it was scanned in
    int total = 1;               // part total from the subject; 1 when none was found
    int part = 1;                // part number from the subject; 1 when none was found
    uint64_t articleNumber = 0;  // in that group on the server where it was scanned
    PartNumbers numbers;         // the subject's part number as parsed when the record was made
    // Without angle brackets; listed by the scan only when other servers could be asked for the
    // article by it, else empty.
    std::string messageId;
};

struct PostJob {
    std::string subject;  // subject of the record that started the post
    std::string group;    // group of the scan that completed the post
    int total = 0;        // part total of the record that started the post
    int server = 0;       // index of the server whose scan completed the post
    // Ascending part number; records with equal part numbers keep their arrival order.
    std::vector<ArticleRecord> parts;
    // Set for a file of an NZB job instead of parts: its articles are fetched by Message-ID.
    std::shared_ptr<NzbFileWork> nzbFile;
};

}  // namespace gw
