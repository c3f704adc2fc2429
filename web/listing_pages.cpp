/*
 * Writes the HTML of a directory listing. ListPage shows one page of a file search as a table of
 * links with sizes and subjects, between two navigation menus; ListDirectories writes a plain list
 * of the subdirectories. Both search through the directory's open descriptor and drop files still
 * being downloaded, and every name and subject is HTML-escaped before it goes into a link or cell.
 * Subjects come from one DescriptionReader per page that shares the caller's SubjectCache.
 */
#include "web/listing_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_search.h"
#include "web/description.h"
#include "web/document_root.h"
#include "web/response_writer.h"

namespace gw::web {
namespace {

constexpr std::string_view kEveryName = "*.*";
constexpr size_t kMaxSearchText = 255;
constexpr size_t kMaxHiddenNameLength = 3;  // hides ".", ".." and "DSC"

// The search's entries, without the files still being downloaded.
std::vector<FoundEntry> Search(const ListedDirectory& directory, std::string_view pattern) {
    // Without an open directory the search is empty, so callers write nothing.
    if (directory.fd < 0) return {};
    std::vector<FoundEntry> entries = FindFiles(directory.fd, pattern);
    std::erase_if(entries, [](const FoundEntry& e) { return IsTemporaryName(e.name); });
    return entries;
}

// Previous (from 15 on) and, when asked, Next, between "<menu>" and "</menu>". The numbers wrap
// as 32-bit values, as the links always have.
void WriteMenu(ResponseWriter& out, int start, bool withNext) {
    const auto first = static_cast<uint32_t>(start);
    out.Append("<menu>\r\n");
    // With a page size of 15, start 30 gives "Previous 15-30" linking to 15.more and "Next 45-60"
    // linking to 45.more.
    if (start >= kPageSize) {
        out.Printf("<li><A HREF=\"%u.more\">Previous %u-%u?</A>\r\n", first - kPageSize,
                   first - kPageSize, first);
    }
    if (withNext) {
        out.Printf("<li><A HREF=\"%u.more\">Next %u-%u?</A>\r\n", first + kPageSize,
                   first + kPageSize, first + 2 * kPageSize);
    }
    out.Append("</menu>\r\n");
}

void WriteDirectoryRow(ResponseWriter& out, const std::string& name) {
    std::string shown = HtmlEscape(name);
    out.Append("<TR>\r\n");
    // The name is right-aligned in a field ten characters wide; the trailing '/' in the link opens
    // the entry as a directory.
    out.Printf("<TD ALIGN=LEFT><A HREF=\"%s/\">%10s/ </A>\r\n", shown.c_str(), shown.c_str());
    out.Append("<TD ALIGN=LEFT> Directory \r\n");
    out.Append("<TD ALIGN=LEFT >Click to Enter \r\n");
}

void WriteFileRow(ResponseWriter& out, const ListedDirectory& directory,
                  DescriptionReader& descriptions, const std::string& name) {
    std::string subject = HtmlEscape(descriptions.Subject(name));
    struct stat info {};
    unsigned long long size = 0;
    // fstatat follows symbolic links; when it fails, the size shows as 0.
    if (fstatat(directory.fd, name.c_str(), &info, 0) == 0) size = info.st_size;
    std::string shown = HtmlEscape(name);
    out.Append("<TR>\r\n");
    out.Printf("<TD ALIGN=LEFT><A HREF=\"%s\">%s </A>\r\n", shown.c_str(), shown.c_str());
    out.Printf("<TD ALIGN=RIGHT>  %llu \r\n", size);
    out.Printf("<TD ALIGN=LEFT>  %s\r\n", subject.c_str());
}

void WriteTableHead(ResponseWriter& out) {
    out.Append("<TABLE BORDER=2 CELLSPACING=2 WIDTH=900>\r\n");
    out.Append("<TR><TH ALIGN=CENTER WIDTH=200> File </TH>\r\n");
    out.Append("<TH ALIGN=CENTER WIDTH=50> Size </TH>\r\n");
    out.Append("<TH ALIGN=CENTER WIDTH=650> Subject </TH>\r\n");
}

}  // namespace

void ListPage(ResponseWriter& out, const ListedDirectory& directory, std::string_view pattern,
              int start, SubjectCache& subjects) {
    if (pattern.empty()) pattern = kEveryName;
    // A search text over 255 characters writes nothing at all, not even a menu.
    if (directory.pathText.size() + pattern.size() > kMaxSearchText) return;
    std::vector<FoundEntry> entries = Search(directory, pattern);
    // A negative start lists from the first entry, while the menus still use start as given.
    size_t next = start > 0 ? static_cast<size_t>(start) : 0;
    // Past the end there is no table and no menu.
    if (entries.empty() || next >= entries.size()) return;

    // The top menu always offers Next; only the bottom one checks whether more entries follow.
    WriteMenu(out, start, true);
    WriteTableHead(out);
    DescriptionReader descriptions(directory.fd, directory.pathText, subjects);
    int shown = 0;
    for (; next < entries.size() && shown < kPageSize; ++next) {
        const FoundEntry& entry = entries[next];
        // Names of three characters or fewer are skipped without counting toward the page, but
        // next still advances, so start counts entries rather than shown rows.
        if (entry.name.size() <= kMaxHiddenNameLength) continue;
        if (entry.directory) {
            WriteDirectoryRow(out, entry.name);
        } else {
            WriteFileRow(out, directory, descriptions, entry.name);
        }
        ++shown;
    }
    // More only when the page is full and entries remain after it.
    const bool more = shown == kPageSize && next < entries.size();
    out.Append("</TABLE>\r\n");
    WriteMenu(out, start, more);
}

void ListDirectories(ResponseWriter& out, const ListedDirectory& directory) {
    std::vector<FoundEntry> entries = Search(directory, kEveryName);
    if (entries.empty()) return;
    out.Append("<DIR>\r\n");
    for (const FoundEntry& entry : entries) {
        if (!entry.directory) continue;
        std::string shown = HtmlEscape(entry.name);
        out.Printf("<LI><A HREF=\"%s\"> %s</A>\r\n", shown.c_str(), shown.c_str());
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            // Double quotes are escaped because names go inside HREF="..." attributes.
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace gw::web
