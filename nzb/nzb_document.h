// What an NZB file lists: for each file of a post, its subject, poster, date and groups, and the
// articles (segments) it was posted in, each by number, size and Message-ID.
//
// The Message-IDs of a whole document are kept in one text, and a segment holds only where its
// ID lies in it: a queued job of a million segments stays small.
//
// A plain value; any thread, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct NzbSegment {
    uint32_t number = 0;  // from 1
    uint32_t bytes = 0;   // of the article, as the NZB gives it
    uint64_t idOffset = 0;
    uint32_t idLength = 0;
};

struct NzbFile {
    std::string subject;  // empty when the file element has none
    std::string poster;
    uint64_t date = 0;  // seconds since 1970, 0 when not given
    std::vector<std::string> groups;
    // Ascending number, each number once.
    std::vector<NzbSegment> segments;
    uint32_t repeatedSegments = 0;  // numbers listed again after the first (the first is kept)
    uint32_t droppedSegments = 0;   // size 0 or over kMaxSegmentBytes, or an unreadable number
    uint32_t missingSegments = 0;   // numbers below the highest that no segment has

    // True when some article is known to be missing before anything is fetched.
    bool Incomplete() const { return missingSegments > 0; }
};

struct NzbDocument {
    // From head/meta; the password also from a "name{{password}}.nzb" file name.
    std::string title;
    std::string category;
    std::string password;
    std::vector<NzbFile> files;
    std::string messageIds;  // every segment's Message-ID, one after the other

    std::string_view MessageId(const NzbSegment& segment) const {
        return std::string_view(messageIds).substr(segment.idOffset, segment.idLength);
    }
};

// No article of a post is larger: a segment that says it is, or says 0, is dropped.
inline constexpr uint32_t kMaxSegmentBytes = 8u << 20;

// The name between the first pair of double quotes in a subject, else empty: posters quote the
// file's name there.
inline std::string_view QuotedName(std::string_view subject) {
    const size_t open = subject.find('"');
    if (open == std::string_view::npos) return {};
    const size_t close = subject.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return subject.substr(open + 1, close - open - 1);
}

}  // namespace gw
