// Splitting request lines and cleaning directory parts.
#include <gtest/gtest.h>

#include "web/request_line.h"

namespace gw::web {
namespace {

// Defaults of "" let refused cases give only the line and -1.
struct ParseCase {
    const char* line;
    int result;
    const char* method = "";
    const char* directory = "";
    const char* name = "";
};

// Absolute targets lose their scheme and host, with the scheme matched in any letter case. A
// target starting with two slashes keeps them as directory. The query stays part of the name, and
// percent escapes are not decoded.
TEST(ParseRequest, SplitsTargetsAndRefusesBrokenLines) {
    const ParseCase cases[] = {
        {"GET / HTTP/1.0\r\n", 0, "GET", "/", ""},
        {"GET /a/b/c.jpg HTTP/1.1\r\n", 0, "GET", "/a/b/", "c.jpg"},
        {"GET /a/ HTTP/1.0\n", 0, "GET", "/a/", ""},
        {"GET /x%20y?q=1 HTTP/1.0\r\n", 0, "GET", "/", "x%20y?q=1"},
        {"HEAD / HTTP/1.0\r\n", 0, "HEAD", "/", ""},
        {"GET http://example.test/a/b.gif HTTP/1.0\r\n", 0, "GET", "/a/", "b.gif"},
        {"GET Gopher://host:70/g HTTP/1.0\r\n", 0, "GET", "/", "g"},
        {"GET ftp://h/ HTTP/1.0\r\n", 0, "GET", "/", ""},
        {"GET //host/p HTTP/1.0\r\n", 0, "GET", "//host/", "p"},
        {"GET /\r\n", -1, "", "", ""},                     // no version
        {"GET\r\n", -1, "", "", ""},                       // no target
        {"\r\n", -1, "", "", ""},                          // empty
        {"GET http://host HTTP/1.0\r\n", -1, "", "", ""},  // nothing after the host
        {"GET http:\r\n", -1, "", "", ""},                 // nothing after the scheme
        {"GET nohost HTTP/1.0\r\n", -1, "", "", ""},       // no '/' at all... until the version
        {"GET x\r\n", -1, "", "", ""},                     // no '/' anywhere
        {"GET /a\tb HTTP/1.0\r\n", -1, "", "", ""},        // control character
        {"GET /\x01\x02 HTTP/1.0\r\n", -1, "", "", ""},    // binary
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        RequestTarget target;
        ASSERT_EQ(ParseRequest(c.line, target), c.result);
        // Fields are checked only on success; what a refused line leaves in target is not checked.
        if (c.result != 0) continue;
        EXPECT_EQ(target.method, c.method);
        EXPECT_EQ(target.directory, c.directory);
        EXPECT_EQ(target.name, c.name);
    }
}

TEST(ParseRequest, LineWithNulIsRefused) {
    RequestTarget target;
    // The explicit length of 19 keeps the embedded NUL; from the literal alone the string would
    // stop at "GET /a".
    EXPECT_EQ(ParseRequest(std::string("GET /a\0b HTTP/1.0\r\n", 19), target), -1);
}

// ".." pairs are deleted rather than resolved, ':' is dropped, and '\' and '&' become '/'. Empty
// segments stay, so "/../../" becomes "///" and "/.:./.:./etc/" first loses its colons to
// "/../../etc/" and then ends as "///etc/".
TEST(CleanPath, NothingLeadsAboveTheRoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/pictures/", "/pictures/"},
        {"/../../", "///"},
        {"/....//", "///"},
        {"/.../", "/./"},
        {"/.:./.:./etc/", "///etc/"},
        {"/c:/windows/", "/c/windows/"},
        {"/a\\..\\b/", "/a//b/"},
        {"/a&b/", "/a/b/"},
    };
    for (const auto& [before, after] : cases) {
        std::string directory = before;
        CleanPath(directory);
        EXPECT_EQ(directory, after) << before;
    }
}

TEST(RemoveDotDot, RemovesUntilNoneIsLeft) {
    // Removal repeats until no ".." is left. The five dots lose two pairs and keep one, and "x..y"
    // becomes "xy", giving ".xy".
    std::string name = ".....x..y";
    RemoveDotDot(name);
    EXPECT_EQ(name, ".xy");
}

}  // namespace
}  // namespace gw::web
