// The small spool that the news server tests serve: LF and CR LF files, dot lines, an article
// without a Subject, an empty group, and names the server must ignore.
#pragma once

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace gw::test {

inline constexpr const char* kArticle3 =
    "From: Ann <ann@example.invalid>\n"
    "Subject: First (1/2)\n"
    "Message-ID: <m3@example.invalid>\n"
    "\n"
    "line one\n"
    ".dot line\n"
    "..two dots\n"
    ".\n"
    "last\n";

inline void WriteTestSpool(const std::filesystem::path& spool) {
    std::filesystem::create_directories(spool / "alt.test");
    std::filesystem::create_directories(spool / "alt.empty");
    WriteFile(spool / "alt.test/3", kArticle3);
    WriteFile(spool / "alt.test/4",
              "Subject: Second (2/2)\r\nMessage-ID: <m4@example.invalid>\r\n\r\nbody four\r\n");
    WriteFile(spool / "alt.test/5", "From: Bob <bob@example.invalid>\n\nbody five\n");
    WriteFile(spool / "alt.test/.tmp-6", "Subject: half written\n\n");
    WriteFile(spool / "alt.test/007", "Subject: leading zeros\n\n");
}

}  // namespace gw::test
