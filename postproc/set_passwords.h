// The passwords an archive of a set is tried with, in order: the NZB's own (its meta, else its
// file name's "{{password}}"), the one in the NZB file's name when the meta gave another, then
// each line of the user's password list file. Repeats are tried once.
#pragma once

#include <string>
#include <vector>

namespace gw {

struct PasswordSources {
    std::string nzbPassword;   // from the NZB document
    std::string nzbFile;       // the NZB file's path, for a "{{password}}" in its name
    std::string passwordFile;  // empty: none
};

// Unreadable or missing password files give no passwords; blank lines and a line's "\r" are
// not passwords.
std::vector<std::string> PasswordCandidates(const PasswordSources& sources);

}  // namespace gw
