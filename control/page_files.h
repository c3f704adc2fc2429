// The page's files (HTML, CSS, JavaScript), built into the program from control/page/ so that
// nothing is read from disk or fetched at run time.
#pragma once

#include <string_view>

namespace gw::control {

struct PageFile {
    std::string_view path;  // "/index.html", "/app.js"
    std::string_view contentType;
    std::string_view body;
};

// The file at `path`, "/" being "/index.html"; null for any other path.
const PageFile* FindPageFile(std::string_view path);

}  // namespace gw::control
