// The request line: splitting it into method, directory part and name, and cleaning the
// directory part so that the path it names stays inside the document root.
// Plain functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace gw::web {

struct RequestTarget {
    std::string method;
    std::string directory;  // begins and ends with '/'
    std::string name;       // what follows the last '/', possibly empty; never holds '/'
};

// Splits a request line (its CR LF may still be on it) as "METHOD TARGET VERSION". The target is
// "/path" or absolute ("http://host/path"). Nothing is decoded: percent escapes and a query stay
// in the name. Returns 0, or -1 (out unusable) when the line does not parse: no space after the
// method or after the target, no '/' where the path should begin, or a control character.
int ParseRequest(std::string_view line, RequestTarget& out);

// Cleans a directory part in place: removes every ':' and then every "..", repeatedly, and
// turns '\' and '&' into '/'.
void CleanPath(std::string& directory);

// Removes every "..", repeatedly, until none is left.
void RemoveDotDot(std::string& text);

}  // namespace gw::web
