// Builds news posts that carry files: a uuencoded or yEnc file split over several articles
// with numbered subjects, or one MIME article with base64 attachments. The articles come back as
// header lists and LF-separated bodies, ready for Spool::AddArticle. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/postenc/spool.h"

namespace gw::postenc {

// How the part number is written in a subject: "name (1/3)", "[1/3] name", "name [1 of 3]".
enum class SubjectStyle { kParen, kBracket, kOf };

std::string PartSubject(SubjectStyle style, const std::string& title, int part, int total);

struct Attachment {
    std::string name;   // file name, as it appears in the begin line or filename parameter
    std::string bytes;  // file content
};

struct Article {
    Headers headers;
    std::string body;  // LF-separated lines, not dot-stuffed
};

struct PostOptions {
    std::string group;     // first name on the Newsgroups line
    int groups_count = 1;  // number of groups on the Newsgroups line
    std::string from = "Gleanwire Poster <poster@example.invalid>";
    SubjectStyle style = SubjectStyle::kParen;
    std::string title;  // subject text around the part number; the file name if empty
};

// One article per part. The begin line (mode 644) opens part 1, the end line closes the last;
// the data lines are shared out evenly. Throws std::invalid_argument when parts is below 1 or
// above the number of data lines, or when the name holds a line break or a double quote.
std::vector<Article> UuencodedPost(const Attachment& file, int parts, const PostOptions& options);

// One article per part, each with its "=ybegin" line (with "part=" and "total=" and a "=ypart"
// line when there are several parts) and its "=yend" line giving the part's size and CRC-32 and
// the file's CRC-32. The bytes are shared out evenly. Throws std::invalid_argument when parts is
// below 1 or above the file's size (1 for an empty file), or for an unusable name.
std::vector<Article> YencPost(const Attachment& file, int parts, const PostOptions& options);

// One multipart/mixed article with one base64 part per attachment. The subject is the title,
// or the attachment names joined by " + ". Throws std::invalid_argument for no attachments or
// a name holding a line break or a double quote.
Article MimePost(const std::vector<Attachment>& files, const PostOptions& options);

// Replaces every article's subject with a hex string drawn from its Message-ID, so that no
// subject tells the file's name; the bodies still do.
void ObfuscateSubjects(std::vector<Article>& articles);

// Adds the articles in order and returns their numbers.
std::vector<uint64_t> AddToSpool(Spool& spool, const std::string& group,
                                 const std::vector<Article>& articles);

}  // namespace gw::postenc
