/*
 * Builds the paths where decoded files and their description files go by joining strings, and
 * creates the output directory and its DSC directory. The mkdir results are not looked at, so a
 * directory that already exists passes. A description is written through OutputFile::CreateNew:
 * the subject, then one zero byte.
 */
#include "download/download_layout.h"

#include <sys/stat.h>

#include "download/output_file.h"
#include "engine/env.h"

namespace gw {

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // A separator is added only when the directory is not empty and lacks one: "dl" and "a" give
    // "dl/a", "dl/" and "a" also give "dl/a", and "" and "a" give "a".
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string OutputDirectory(std::string_view downloadPath, std::string_view group,
                            bool groupDirectories) {
    if (!groupDirectories) return std::string(downloadPath);
    return JoinPath(downloadPath, group);
}

std::string DescriptionPath(std::string_view outputDirectory, std::string_view fileName) {
    // For example, "dl/alt.bin" and "5" give "dl/alt.bin/DSC/5.DSC".
    std::string path = JoinPath(JoinPath(outputDirectory, kDescriptionDirectory), fileName);
    path += kDescriptionExtension;
    return path;
}

void MakeOutputDirectories(std::string_view outputDirectory) {
    const std::string directory(outputDirectory);
    ::mkdir(directory.c_str(), 0755);
    ::mkdir(JoinPath(directory, kDescriptionDirectory).c_str(), 0755);
}

bool WriteDescriptionFile(const std::string& path, std::string_view subject) {
    OutputFile file = OutputFile::CreateNew(path, Env::System());
    if (!file.IsOpen()) return false;
    std::string content(subject);
    // The string's own terminator is not part of its size, so the zero byte is appended as a
    // character and written with the rest.
    content += '\0';
    return file.Write(content.data(), content.size());
}

}  // namespace gw
