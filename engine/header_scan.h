// Scanning one group on one connection: GROUP, the front end's say on the range, one XHDR
// listing of the Subject header, and every subject line turned into a record that joins the
// pending posts; complete posts go to the engine's job queue. With a backup server enabled
// besides, an XHDR listing of Message-ID comes first, so that a part gone from this server by
// the time it is fetched can be asked of the others. Runs on the engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/post_job.h"

namespace gw {

inline constexpr int kHeaderLineLength = 5120;
// Lines a listing may hold beyond the size of its range. A listing that goes on past that is
// taken for one without end and cut there, so that a server can neither fill memory with it nor
// hold the scan for ever.
inline constexpr uint64_t kExtraListingLines = 20;
// ScanHeaders' result for a listing cut at its bound.
inline constexpr int kListingPastItsRange = -2;
// ScanHeaders' result for a listing ended at a line without end (kMaxListingLineBytes).
inline constexpr int kListingLineWithoutEnd = -3;

class Engine;

// The Message-IDs of a group's range by article number, ascending.
using MessageIdListing = std::vector<std::pair<uint64_t, std::string>>;
// Most articles of a range whose Message-IDs are listed (some 100 MB of listing at most).
inline constexpr uint64_t kMostListedMessageIds = 1000000;

struct ScanContext {
    Engine& engine;
    int server;
    GroupEntry& group;
    BufferSocket& connection;
    const MessageIdListing* messageIds = nullptr;  // null: none listed
};

// Called with one value per header name (a value may be null); negative ends the scan.
using HeaderLineHandler = std::function<int(int count, char** values)>;

// Scans group g; `lineBuffer` (at least kHeaderLineLength + 1 bytes) receives the listing's
// lines. The result of ScanHeaders, or 0 when the group was not selected.
int ScanGroup(Engine& engine, BufferSocket& connection, GroupEntry& g, int serverIndex,
              std::span<char> lineBuffer);

// The most lines a listing over first..last may hold: one per article, plus kExtraListingLines.
uint64_t ListingBound(uint64_t first, uint64_t last);

// Lists the header names over first..last. With one name, lines are handed over as they
// arrive: 0 at the end of the listing, -1 when XHDR was refused or the connection ended, or the
// handler's negative result. With several, the listings are read whole and handed over
// position by position. A listing longer than ListingBound ends the scan with
// kListingPastItsRange, a line longer than kMaxListingLineBytes with kListingLineWithoutEnd.
int ScanHeaders(Engine& engine, BufferSocket& connection, uint64_t first, uint64_t last,
                const HeaderLineHandler& handler, std::span<char> lineBuffer);

// One "number subject" line: onSubject, then post assembly; a complete post is queued.
// -1 when a skip was requested, the engine was stopped, or the line's article number cannot be
// read (reported: the listing of that group ends), else 0.
int HandleHeaderLine(int count, char** values, ScanContext& context);

// A record for a subject: part and total from the subject, total 0 read as 1.
ArticleRecord MakeArticleRecord(std::string_view subject, std::string_view group,
                                uint64_t articleNumber);

}  // namespace gw
