/*
 * Builds the ordered list of archive passwords with no repeats: the NZB's own, then the one in the
 * NZB file's name, then each line of the password file.
 */
#include "postproc/set_passwords.h"

#include <algorithm>
#include <fstream>

#include "nzb/nzb_reader.h"

namespace gw {
namespace {

void AddOnce(std::vector<std::string>& passwords, std::string password) {
    if (password.empty()) return;
    if (std::find(passwords.begin(), passwords.end(), password) == passwords.end()) {
        passwords.push_back(std::move(password));
    }
}

}  // namespace

std::vector<std::string> PasswordCandidates(const PasswordSources& sources) {
    std::vector<std::string> passwords;
    AddOnce(passwords, sources.nzbPassword);
    AddOnce(passwords, PasswordInName(sources.nzbFile));
    if (sources.passwordFile.empty()) return passwords;
    std::ifstream file(sources.passwordFile);
    for (std::string line; std::getline(file, line);) {
        // Strips the "\r" of a CRLF line, so "abc\r\n" gives "abc"; a line that held only "\r"
        // becomes empty and AddOnce drops it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        AddOnce(passwords, std::move(line));
    }
    return passwords;
}

}  // namespace gw
