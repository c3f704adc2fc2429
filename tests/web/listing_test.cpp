// The browsing pages over real sockets: paging, rows, subjects from description files, and the
// directory list.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "web_fixture.h"

namespace gw::test {
namespace {

class Listing : public WebFixture {};

// The root page ends with kPageEnd and each ".more" page with kMorePageEnd. Bodies are compared
// byte for byte at their end, trailing blank line included.
const char kPageEnd[] = "<h2> How about some more Binaries? </h2></html>\r\n\r\n";
const char kMorePageEnd[] = "<h2> How about some Binaries? </h2></html>\r\n\r\n";

// Collects only upper-case HREF attributes, in page order, which is how the listing writes them.
std::vector<std::string> Links(const std::string& body) {
    static const std::regex link("HREF=\"([^\"]*)\"");
    std::vector<std::string> links;
    for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) {
        links.push_back((*it)[1]);
    }
    return links;
}

// Pads to two digits: 7 gives file07.bin and 12 gives file12.bin.
std::string FileName(int i) {
    return "file" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
}

std::vector<std::string> Files(int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i) names.push_back(FileName(i));
    return names;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// With 20 files, the first page shows entries 1 to 15 between two "15.more" links.
TEST_F(Listing, PagesStepOverFifteenEntriesOfTheSearch) {
    for (int i = 1; i <= 20; ++i) Add(FileName(i));
    auto server = Serve();

    HttpReply first = Get(server->Port(), "/");
    EXPECT_EQ(Links(first.body), Concat({{"15.more"}, Files(1, 15), {"15.more"}}));
    EXPECT_NE(first.body.find("<li><A HREF=\"15.more\">Next 15-30?</A>\r\n"), std::string::npos);
    EXPECT_TRUE(first.body.ends_with(kPageEnd));

    // '.', '..' and files 1-13 are stepped over.
    HttpReply second = Get(server->Port(), "/15.more");
    // The second page links to the previous page and the next offset at the top, lists the
    // remaining files, and ends with only the previous link.
    EXPECT_EQ(Links(second.body), Concat({{"0.more", "30.more"}, Files(14, 20), {"0.more"}}));
    EXPECT_NE(second.body.find("<li><A HREF=\"0.more\">Previous 0-15?</A>\r\n"), std::string::npos);
    EXPECT_TRUE(second.body.ends_with(kMorePageEnd));

    // An offset past every entry still gets a 200 page with the tail, but no <menu> section.
    HttpReply beyond = Get(server->Port(), "/99.more");
    EXPECT_EQ(beyond.status, 200);
    EXPECT_EQ(beyond.body.find("<menu>"), std::string::npos);
    EXPECT_TRUE(beyond.body.ends_with(kMorePageEnd));
}

// Covers each kind of description: HTML that must be escaped, none at all, one cut to 63
// characters, one without a NUL, and lower- or mixed-case extensions. The default content "x"
// makes every size but one read 1.
TEST_F(Listing, RowsShowSizeAndSubject) {
    Add("pics/x.jpg");
    Add("cats.jpg", std::string(1234, 'c'));
    Describe("", "cats.jpg", "Pictures of <b>cats</b> & \"dogs\"");
    Add("nodesc.bin");
    Add("long.bin");
    // Written directly instead of through Describe to control the bytes: 70 letters and then 30
    // NULs instead of one terminating NUL.
    Add(std::string("DSC/long.bin.DSC"), std::string(70, 'L') + std::string(30, '\0'));
    Add("nonul.bin");
    Add("DSC/nonul.bin.DSC", "Pictures");
    Add("lower.bin");
    Describe("", "lower.bin", "small letters", ".dsc");
    Add("mixed.bin");
    Describe("", "mixed.bin", "mixed letters", ".Dsc");
    Add("a.b", "short");
    Add(".cats.jpg.gwpart", "half");
    auto server = Serve();

    const std::string body = Get(server->Port(), "/").body;
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"cats.jpg", "1234", "Pictures of &lt;b&gt;cats&lt;/b&gt; &amp; &quot;dogs&quot;"},
        {"nodesc.bin", "1", "No Subject"},
        {"long.bin", "1", std::string(63, 'L')},
        {"nonul.bin", "1", "Pictures"},
        {"lower.bin", "1", "small letters"},
        {"mixed.bin", "1", "mixed letters"},
    };
    // Each row is matched whole, spacing and CRLFs included, so any layout change in the listing
    // fails here.
    for (const auto& [name, size, subject] : rows) {
        std::string row = "<TR>\r\n<TD ALIGN=LEFT><A HREF=\"" + name + "\">" + name +
                          " </A>\r\n<TD ALIGN=RIGHT>  " + size + " \r\n<TD ALIGN=LEFT>  " +
                          subject + "\r\n";
        EXPECT_NE(body.find(row), std::string::npos) << row << "\nin\n" << body;
    }
    // A directory gets its own row form: a trailing slash in the link, "Directory" where the size
    // would be, and no subject.
    EXPECT_NE(body.find("<TR>\r\n<TD ALIGN=LEFT><A HREF=\"pics/\">      pics/ </A>\r\n"
                        "<TD ALIGN=LEFT> Directory \r\n<TD ALIGN=LEFT >Click to Enter \r\n"),
              std::string::npos);
    EXPECT_EQ(body.find("a.b"), std::string::npos);
    EXPECT_EQ(body.find("gwpart"), std::string::npos);
    // The description directory is hidden from the listing too.
    EXPECT_EQ(body.find("DSC"), std::string::npos);
    // Leaving a.b out of the listing does not make it unreachable; it is still served by name.
    EXPECT_EQ(Get(server->Port(), "/a.b").body, "short");
}

TEST_F(Listing, TargetNamingADirectoryListsItsParentWithThePattern) {
    Add("pictures/inner.jpg");
    Add("other.bin");
    auto server = Serve();
    EXPECT_EQ(Links(Get(server->Port(), "/pictures").body),
              (std::vector<std::string>{"15.more", "pictures/"}));
    EXPECT_EQ(Links(Get(server->Port(), "/pictures/").body),
              (std::vector<std::string>{"15.more", "inner.jpg"}));
    EXPECT_EQ(Links(Get(server->Port(), "/*.bin").body),
              (std::vector<std::string>{"15.more", "other.bin"}));
}

// A description whose file is gone produces no row, so the header row is followed directly by the
// table end and an empty menu.
TEST_F(Listing, DirectoryWithOnlyDescriptionsShowsAnEmptyTable) {
    Describe("", "gone.bin", "deleted");
    auto server = Serve();
    const std::string body = Get(server->Port(), "/").body;
    EXPECT_NE(body.find("<TH ALIGN=CENTER WIDTH=650> Subject </TH>\r\n</TABLE>\r\n<menu>\r\n"
                        "</menu>\r\n"),
              std::string::npos)
        << body;
}

// The subdirectory list, DSC included, ends the body after '.' and '..', and the file does not
// appear in it.
TEST_F(Listing, DirectoryPageListsEverySubdirectory) {
    Add("DSC/x.DSC");
    Add("pics/p.jpg");
    Add("file.bin");
    auto server = Serve();
    HttpReply reply = Get(server->Port(), "/directory");
    EXPECT_TRUE(
        reply.body.ends_with("<DIR>\r\n<LI><A HREF=\".\"> .</A>\r\n<LI><A HREF=\"..\"> ..</A>\r\n"
                             "<LI><A HREF=\"DSC\"> DSC</A>\r\n<LI><A HREF=\"pics\"> pics</A>\r\n"))
        << reply.body;
}

// Backdates a path's times by some seconds, as if the last change were long past.
void Age(const std::filesystem::path& path, time_t seconds) {
    // Access and modification times are both set to the same past second.
    timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The DSC directory and the root are aged two hours, so the rename gives DSC a fresh modification
// time. The subject is then read twice before the change and twice after it. The last read comes
// after DSC is aged back to an hour, so the new subject must show whether or not the directory's
// time looks recent.
TEST_F(Listing, SubjectFollowsAReplacedDescription) {
    Add("cats.jpg");
    Describe("", "cats.jpg", "first subject");
    Age(root_ / "DSC", 7200);
    Age(root_.path(), 7200);
    auto server = Serve();
    EXPECT_NE(Get(server->Port(), "/").body.find("first subject"), std::string::npos);
    EXPECT_NE(Get(server->Port(), "/").body.find("first subject"), std::string::npos);

    // Written anew and renamed into place, as a download writes it.
    Add("DSC/cats.jpg.DSC.new", std::string("second subject") + '\0');
    // rename swaps the whole description in one step, so the server never reads a half-written
    // file.
    std::filesystem::rename(root_ / "DSC/cats.jpg.DSC.new", root_ / "DSC/cats.jpg.DSC");
    EXPECT_NE(Get(server->Port(), "/").body.find("second subject"), std::string::npos);
    Age(root_ / "DSC", 3600);
    EXPECT_NE(Get(server->Port(), "/").body.find("second subject"), std::string::npos);
}

}  // namespace
}  // namespace gw::test
