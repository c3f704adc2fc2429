# Writes OUTPUT, a C++ source holding every file of PAGE_DIR as a table for FindPageFile.
# Run at build time (cmake -P), again whenever a file of the page changes.
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS files)
    file(READ ${PAGE_DIR}/${name} hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    get_filename_component(extension ${name} LAST_EXT)
    set(type "application/octet-stream")
    if(extension STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL ".svg")
        set(type "image/svg+xml")
    endif()
    string(APPEND arrays "const char kFile${index}[] = {${bytes}'\\0'};\n")
    string(APPEND entries "    {\"/${name}\", \"${type}\", {kFile${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from control/page/ at build time; do not edit.
#include \"control/page_files.h\"

#include <array>

namespace gw::control {
namespace {

${arrays}
const std::array<PageFile, ${index}> kFiles{{
${entries}}};

}  // namespace

const PageFile* FindPageFile(std::string_view path) {
    if (path == \"/\") path = \"/index.html\";
    for (const PageFile& file : kFiles) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

}  // namespace gw::control
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
