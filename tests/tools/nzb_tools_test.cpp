// The tools that NZB downloads are tested with: gw-postenc writing an NZB that the product's
// reader reads back, and gw-newsd serving those articles by Message-ID with its fault plan and
// logging every command.
#include <signal.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "child_process.h"
#include "line_client.h"
#include "nzb/nzb_reader.h"
#include "reference_decoders.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using gw::test::LineClient;
using Lines = std::vector<std::string>;

// Time limit shared by every child run, the server's port line and its exit.
constexpr auto kBound = 60s;
constexpr const char* kGroup = "alt.binaries.nzb";

// Makes deterministic filler: each byte is the index times a fixed multiplier plus the seed,
// shifted right by 7 and cut to a char, so equal arguments always give equal content and different
// seeds give different files.
std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 7);
    return bytes;
}

// A header's value in an article file of the spool.
std::string SpoolHeader(const std::string& article, const std::string& name) {
    // The search includes the preceding newline, so a header on the article's very first line is
    // not found, and a missing header yields an empty string.
    const size_t at = article.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the newline, the colon and the space: for "\nSubject: x", at is 0, the name has 7
    // characters and start is 10, the position of "x".
    const size_t start = at + name.size() + 3;
    return article.substr(start, article.find('\n', start) - start);
}

class NzbTools : public ::testing::Test {
  protected:
    // Runs gw-postenc on the spool with the arguments and the files (written beforehand).
    void Post(std::vector<std::string> args, const std::vector<std::string>& names) {
        // Prepends the program and its spool and group options; the files are passed as paths
        // inside the temporary directory.
        args.insert(args.begin(), {GW_POSTENC_PATH, "--spool", spool_.string(), "--group", kGroup});
        for (const std::string& name : names) args.push_back((dir_ / name).string());
        std::string output;
        // A failed assertion here ends only this helper, not the calling test.
        ASSERT_EQ(gw::test::RunToEnd(args, kBound, &output), 0) << output;
    }

    // The spool keeps each article as a file named by its number under the group's directory.
    std::string Article(uint64_t number) const {
        return gw::test::ReadFile(spool_ / kGroup / std::to_string(number));
    }

    gw::test::TempDir dir_;
    // Declared after dir_, so the temporary directory exists by the time these paths are built
    // from it.
    std::filesystem::path spool_ = dir_ / "spool";
    std::filesystem::path nzb_ = dir_ / "post.nzb";
};

// Each case posts files into a fresh spool; the NZB read back must list every article under
// its stored Message-ID and size, less the dropped segments and with the repeated ones counted.
TEST_F(NzbTools, ReaderFindsTheSegmentsThePostsWereStoredIn) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::set<int> dropped;
        uint32_t repeated;
        bool obfuscated;
        std::string title;  // of the NZB, and of the subjects unless obfuscated
        std::string password;
    };
    const std::vector<Case> cases = {
        {"plain yEnc",
         {"--yenc", "--parts", "4"},
         {"one.bin", "two & <three>.bin"},
         {},
         0,
         false,
         "one.bin",
         ""},
        {"dropped and repeated",
         {"--yenc", "--parts", "5", "--nzb-drop", "2", "--nzb-drop", "4", "--nzb-repeat", "3"},
         {"one.bin"},
         {2, 4},
         1,
         false,
         "one.bin",
         ""},
        {"obfuscated, the same file twice",
         {"--yenc", "--parts", "3", "--obfuscate", "--nzb-password", "s\"ecret&"},
         {"one.bin", "one.bin"},
         {},
         0,
         true,
         "one.bin",
         "s\"ecret&"},
        {"uuencoded",
         {"--parts", "2", "--title", "Holiday <2026>"},
         {"two & <three>.bin"},
         {},
         0,
         false,
         "Holiday <2026>",
         ""},
    };
    gw::test::WriteFile(dir_ / "one.bin", Bytes(20000, 1));
    gw::test::WriteFile(dir_ / "two & <three>.bin", Bytes(9000, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the spool makes each case's article numbers start again at 1.
        std::filesystem::remove_all(spool_);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--nzb", nzb_.string()});
        Post(args, c.files);
        const gw::NzbResult read = gw::ReadNzbFile(nzb_.string());
        ASSERT_TRUE(read) << read.error().text;
        const gw::NzbDocument& nzb = *read;
        EXPECT_EQ(nzb.title, c.title);
        EXPECT_EQ(nzb.password, c.password);
        ASSERT_EQ(nzb.files.size(), c.files.size());

        // Reads the value that follows "--parts", which each case puts right after an optional
        // leading "--yenc": {"--yenc","--parts","4"} gives args[2] = "4", and {"--parts","2",...}
        // gives args[1] = "2".
        const int parts = std::stoi(c.args.at(c.args[0] == "--yenc" ? 2 : 1));
        uint64_t number = 1;
        std::set<std::string> ids;
        // Files are stored one after another, so with 3 parts file 0 holds articles 1 to 3 and
        // file 1 holds 4 to 6; dropped segments still have articles in the spool.
        for (size_t f = 0; f < nzb.files.size(); ++f, number += parts) {
            const gw::NzbFile& file = nzb.files[f];
            EXPECT_EQ(file.groups, Lines{kGroup});
            EXPECT_EQ(file.poster, "Gleanwire Poster <poster@example.invalid>");
            EXPECT_GT(file.date, 0u);
            EXPECT_EQ(file.subject, SpoolHeader(Article(number), "Subject"));
            if (c.obfuscated) {
                EXPECT_EQ(file.subject.find_first_not_of("0123456789abcdef"), std::string::npos)
                    << file.subject;
            } else {
                // When the title is the first file's name, each subject starts with its own file's
                // name; an explicit title starts every subject instead.
                EXPECT_TRUE(
                    file.subject.starts_with(c.title == c.files.front() ? c.files[f] : c.title))
                    << file.subject;
            }
            EXPECT_EQ(file.repeatedSegments, c.repeated);
            EXPECT_EQ(file.missingSegments, c.dropped.size());
            // Repeated segments add no entries: with 5 parts and 2 dropped, 3 are listed, and the
            // repeat shows up only in repeatedSegments.
            ASSERT_EQ(file.segments.size(), parts - c.dropped.size());
            std::map<uint32_t, const gw::NzbSegment*> listed;
            for (const gw::NzbSegment& segment : file.segments) listed[segment.number] = &segment;
            for (int part = 1; part <= parts; ++part) {
                const std::string article = Article(number + part - 1);
                const std::string id = SpoolHeader(article, "Message-ID");
                // The set spans all files, so posting the same file twice must still give fresh
                // Message-IDs.
                EXPECT_TRUE(ids.insert(id).second) << "Message-ID used twice: " << id;
                if (c.obfuscated) {
                    EXPECT_EQ(SpoolHeader(article, "Subject").find(c.files[f]), std::string::npos);
                    EXPECT_NE(article.find(" name=" + c.files[f] + "\n"), std::string::npos);
                }
                ASSERT_EQ(listed.count(part), c.dropped.count(part) ? 0u : 1u) << part;
                if (c.dropped.count(part)) continue;
                // The NZB stores the ID without angle brackets, and each segment's size is the
                // byte size of its stored article file.
                EXPECT_EQ("<" + std::string(nzb.MessageId(*listed[part])) + ">", id);
                EXPECT_EQ(listed[part]->bytes, article.size());
            }
        }
    }
}

// A real gw-newsd over the spool: every article by Message-ID is byte for byte what its
// number gives, with no group selected; unknown and missing ones get 430; the command log
// names both connections' commands and hides the password.
TEST_F(NzbTools, NewsdServesByMessageIdAndLogsEveryCommand) {
    gw::test::WriteFile(dir_ / "one.bin", Bytes(30000, 3));
    gw::test::WriteFile(dir_ / "password", "pa ss\n");
    // Four parts give articles 1 to 4, and ids keeps their Message-IDs in that order.
    Post({"--yenc", "--parts", "4", "--nzb", nzb_.string()}, {"one.bin"});
    const gw::NzbResult nzb = gw::ReadNzbFile(nzb_.string());
    ASSERT_TRUE(nzb) << nzb.error().text;
    ASSERT_EQ(nzb->files.at(0).segments.size(), 4u);
    std::vector<std::string> ids;
    for (const gw::NzbSegment& segment : nzb->files[0].segments)
        ids.push_back("<" + std::string(nzb->MessageId(segment)) + ">");

    const std::filesystem::path log = dir_ / "commands.log";
    // Article 2 is made missing by group number, and the fourth segment's Message-ID is made
    // missing by ID.
    gw::test::ChildProcess newsd({GW_NEWSD_PATH, "--spool", spool_.string(), "--user", "ann",
                                  "--password-file", (dir_ / "password").string(), "--missing",
                                  std::string(kGroup) + ":2", "--missing-id", ids[3],
                                  "--command-log", log.string()});
    // The server's first output line is the port it listens on.
    const std::optional<std::string> port_line = newsd.ReadOutputLine(kBound);
    ASSERT_TRUE(port_line) << newsd.errors();
    const auto port = static_cast<uint16_t>(std::stoi(*port_line));
    // A client that remembers its commands as the log should show them.
    struct Client {
        // Consumes the greeting so the next read gets the first command's reply.
        explicit Client(uint16_t port) : line(port) { line.ReadLine(); }
        std::string Command(const std::string& command) {
            // Records the password masked, the form the command log is expected to hold.
            sent.push_back(command.starts_with("AUTHINFO PASS") ? "AUTHINFO PASS ****" : command);
            return line.Command(command);
        }
        LineClient line;
        Lines sent;
    };
    // The log labels these connections "1" and "2" in the order they connect.
    Client by_number(port), by_id(port);
    for (Client* client : {&by_number, &by_id}) {
        client->Command("AUTHINFO USER ann");
        EXPECT_TRUE(client->Command("AUTHINFO PASS pa ss").starts_with("281 "));
    }
    // The reply gives the article count and the lowest and highest article numbers: 4, 1 and 4.
    EXPECT_TRUE(by_number.Command(std::string("GROUP ") + kGroup).starts_with("211 4 1 4 "));

    struct Case {
        std::string verb;
        std::string id;
        std::string number;  // the same article by number, compared when by id it is served
        std::string reply;   // to the request by id
    };
    std::string upper_id = ids[0];
    for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Replies to requests by ID give 0 in place of the article number.
    const std::vector<Case> cases = {
        {"BODY", ids[0], "1", "222 0 " + ids[0] + " body"},
        {"ARTICLE", ids[2], "3", "220 0 " + ids[2] + " article"},
        {"HEAD", ids[0], "1", "221 0 " + ids[0] + " head"},
        {"STAT", ids[2], "", "223 0 " + ids[2] + " status"},
        {"BODY", ids[1], "", "430 No Such Article Found"},     // --missing GROUP:2
        {"ARTICLE", ids[3], "", "430 No Such Article Found"},  // --missing-id
        {"BODY", "<no.such@id>", "", "430 No Such Article Found"},
        {"BODY", upper_id, "", "430 No Such Article Found"},  // ids are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.id);
        EXPECT_EQ(by_id.Command(c.verb + " " + c.id), c.reply);
        // STAT and refused requests send no block, so there is nothing to compare by number.
        if (c.number.empty()) continue;
        // Only the status code and the space following it are compared, since the number replies
        // carry the real article number instead of 0.
        EXPECT_TRUE(by_number.Command(c.verb + " " + c.number).starts_with(c.reply.substr(0, 4)));
        const std::optional<Lines> block = by_id.line.ReadBlock();
        EXPECT_TRUE(block && !block->empty());
        // The multi-line block served by ID must equal the one served by number.
        EXPECT_EQ(block, by_number.line.ReadBlock());
    }
    EXPECT_TRUE(by_number.Command("BODY 4").starts_with("222 4 ")) << "--missing-id is by id only";
    // Drains the body so the next reply read on this connection lines up.
    by_number.line.ReadBlock();
    EXPECT_TRUE(by_number.Command("STAT " + ids[0]).starts_with("223 0 "));
    // Looking up an article by ID must leave the current article at 4, where BODY 4 put it.
    EXPECT_TRUE(by_number.Command("STAT").starts_with("223 4 ")) << "the id moved the pointer";
    // This connection never sent GROUP, so a bare STAT has no current article.
    EXPECT_TRUE(by_id.Command("STAT").starts_with("412 ")) << "a group got selected";

    // Read while the server runs, after one client vanished without QUIT.
    by_id.line.Close();
    std::map<std::string, Lines> logged;
    // Each log line is a connection label, a tab, and the command, grouped here by label in order.
    for (const std::string& line : gw::test::SplitLines(gw::test::ReadFile(log))) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        logged[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    // Each connection's log must match exactly what it sent, password masked, including the one
    // that closed without QUIT.
    EXPECT_EQ(logged, (std::map<std::string, Lines>{{"1", by_number.sent}, {"2", by_id.sent}}));
    newsd.Signal(SIGTERM);
    // SIGTERM is expected to shut the server down with exit status 0.
    EXPECT_EQ(newsd.Wait(kBound), 0) << newsd.errors();
}

}  // namespace
