// Writes the NZB file of the posts the encoder made: the title and password in <head>, then one
// <file> per post with its poster, subject, date, groups and segments (article size and
// Message-ID without its angle brackets). Text and attributes are escaped, so any subject or
// title stays well-formed XML. A segment can be left out or listed twice on purpose, for tests
// of incomplete and odd NZB files. Pure functions apart from WriteNzbFile; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace gw::postenc {

struct NzbSegmentEntry {
    uint64_t bytes = 0;
    int number = 0;          // from 1
    std::string message_id;  // without angle brackets
};

struct NzbFileEntry {
    std::string poster;
    std::string subject;
    uint64_t date = 0;  // seconds since 1970
    std::vector<std::string> groups;
    std::vector<NzbSegmentEntry> segments;
};

struct NzbContents {
    std::string title;
    std::string password;  // no password meta when empty
    std::vector<NzbFileEntry> files;
};

// Which segments of every file are left out of the NZB and which are listed twice.
struct NzbQuirks {
    std::set<int> dropped;
    std::set<int> repeated;
};

// The entry of one post: segment K is article K, `bytes[K-1]` its size in the spool; poster,
// subject and groups come from the first article's From, Subject and Newsgroups.
NzbFileEntry NzbEntry(const std::vector<Article>& articles, const std::vector<uint64_t>& bytes,
                      uint64_t date, const NzbQuirks& quirks);

// Adds the articles of one post to the spool and returns their NZB entry, with each article's
// size as the spool holds it; `numbers` gets their article numbers.
NzbFileEntry AddPostToSpool(Spool& spool, const std::string& group,
                            const std::vector<Article>& articles, uint64_t date,
                            const NzbQuirks& quirks, std::vector<uint64_t>& numbers);

std::string NzbText(const NzbContents& contents);

// Throws std::runtime_error when the file cannot be written.
void WriteNzbFile(const std::filesystem::path& path, const NzbContents& contents);

}  // namespace gw::postenc
