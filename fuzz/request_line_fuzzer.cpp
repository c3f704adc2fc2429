// ParseRequest and CleanPath on arbitrary request lines: a line that parses gives a directory
// part from '/' to '/' and a name without '/', and after cleaning neither can climb out of the
// document root.
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "web/request_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using gw::fuzz::Require;
    const std::string line(reinterpret_cast<const char*>(data), size);
    gw::web::RequestTarget target;
    if (gw::web::ParseRequest(line, target) != 0) return 0;
    Require(target.directory.starts_with('/') && target.directory.ends_with('/'));
    Require(target.name.find('/') == std::string::npos);
    Require(line.find(target.method) == 0);

    gw::web::CleanPath(target.directory);
    gw::web::RemoveDotDot(target.name);
    Require(target.directory.starts_with('/') && target.directory.ends_with('/'));
    Require(target.directory.find("..") == std::string::npos);
    Require(target.name.find("..") == std::string::npos);
    for (char c : std::string_view(":\\&")) {
        Require(target.directory.find(c) == std::string::npos);
    }
    return 0;
}
