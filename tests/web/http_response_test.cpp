// Status lines, dates and content types of the answers.
#include <gtest/gtest.h>

#include "web/content_type.h"
#include "web/http_response.h"

namespace gw::web {
namespace {

// The seconds count must render in the fixed-width form, with a two-digit day and GMT. Zero must
// give the epoch itself.
TEST(HttpResponse, DateLineReadsAsInHttp) {
    EXPECT_EQ(FormatHttpDate(878460577), "Sun, 02 Nov 1997 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// Codes outside the table, such as 418 or 0, give nullptr rather than a generic phrase.
TEST(HttpResponse, KnowsTheStatusTableOnly) {
    EXPECT_STREQ(ReasonPhrase(200), "OK");
    EXPECT_STREQ(ReasonPhrase(408), "Request Time-out");
    EXPECT_STREQ(ReasonPhrase(505), "HTTP Version not supported");
    EXPECT_EQ(ReasonPhrase(418), nullptr);
    EXPECT_EQ(ReasonPhrase(0), nullptr);
}

// The expected types come from the first key found anywhere in the path, not from the last
// extension. x.zip.jpg gets zip, and the directory avi in saved/avi/data.bin outranks .bin.
TEST(ContentType, FirstKeyAnywhereInThePathWins) {
    const std::pair<const char*, const char*> cases[] = {
        {"root/x.zip.jpg", "application/zip"},    {"root/PHOTO.JPEG", "image/jpeg"},
        {"root/notes.txt", "text/html"},          {"root/1000.ukn", "image/jpeg"},
        {"root/page.html", "text/html"},          {"root/film.mpeg", "video/mpeg"},
        {"root/data.bin", "applications/binary"}, {"saved/avi/data.bin", "video/avi"},
    };
    for (const auto& [path, type] : cases) EXPECT_STREQ(ContentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace gw::web
