// Where decoded files land: the download path, or one directory per newsgroup under it, each
// with a DSC directory of description files. A description file "N.DSC" holds the subject of
// the post that produced file N and one zero byte; it is written once and never replaced.
//
// These are the building blocks of a front end's onFile and onGroup handlers and of NZB
// downloads; they keep no state and may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace gw {

inline constexpr char kDescriptionDirectory[] = "DSC";
inline constexpr char kDescriptionExtension[] = ".DSC";

// The download path, or its subdirectory named like the group when group directories are on.
std::string OutputDirectory(std::string_view downloadPath, std::string_view group,
                            bool groupDirectories);

// `directory` joined with `name`, with one separator between them.
std::string JoinPath(std::string_view directory, std::string_view name);

// "<outputDirectory>/DSC/<fileName>.DSC"
std::string DescriptionPath(std::string_view outputDirectory, std::string_view fileName);

// Creates the output directory and its DSC directory; an existing directory is not an error.
void MakeOutputDirectories(std::string_view outputDirectory);

// Writes the subject and one zero byte into a new description file. Returns false when the file
// exists already or cannot be written; an existing file is left as it is.
bool WriteDescriptionFile(const std::string& path, std::string_view subject);

}  // namespace gw
