#include "engine/header_scan.h"

#include <gtest/gtest.h>

#include "engine/engine_state.h"
#include "engine/nntp_connection.h"
#include "engine_fixture.h"
#include "news_site.h"
#include "scripted_server.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

using Lines = std::vector<std::string>;
using Reply = ScriptedServer::Reply;

class HeaderScanTest : public EngineTest {};

TEST_F(HeaderScanTest, SubjectLinesAreReadAsNumberAndUpperCasedSubject) {
    ScriptedServer server("200 hi\r\n", OneGroupListing("  12 lower %s case\r\n"
                                                        "13\r\n"
                                                        "14 \r\n"
                                                        "\r\n"
                                                        "   \r\n"
                                                        "16  two blanks\n"));
    AddLocalServer(server.port());
    DE_AddGroup("alt.one");
    JobCollector jobs;
    RunEngine();
    EXPECT_EQ(events.Lines("subject "),
              (Lines{"subject 1-9 12 LOWER  S CASE", "subject 1-9 16  TWO BLANKS"}));
}

// With several header names each listing is read whole and handed over position by position,
// one position per article of the range.
TEST_F(HeaderScanTest, SeveralHeadersAreHandedOverSideBySide) {
    NewsSite site;
    site.Post("alt.one", {"first", "second", "third"});
    AddLocalServer(site.Start());
    std::unique_ptr<BufferSocket> connection = ConnectServer(engine(), 0);
    ASSERT_TRUE(connection);
    engine().state().headerNames = {"Subject", "From", "X-Missing"};
    std::vector<char> buffer(kHeaderLineLength + 1);
    Lines handed;
    auto handler = [&handed](int count, char** values) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::string(values[i] ? values[i] : "-") + "|";
        handed.push_back(text);
        return 0;
    };
    SendLine(*connection, "GROUP alt.one");
    char reply[kReplyLineLength + 1];
    ASSERT_TRUE(connection->Gets(reply, kReplyLineLength));
    EXPECT_EQ(ScanHeaders(engine(), *connection, 1, 3, handler, buffer), 3);
    EXPECT_EQ(handed, (Lines{"1 first|1 poster@example.invalid|1 (none)|",
                             "2 second|2 poster@example.invalid|2 (none)|",
                             "3 third|3 poster@example.invalid|3 (none)|"}));
    // A range far larger than the listings ends with the listings.
    handed.clear();
    EXPECT_EQ(ScanHeaders(engine(), *connection, 2, 4000000000u, handler, buffer), 2);
    EXPECT_EQ(handed.size(), 2u);
    // An inverted range lists nothing.
    EXPECT_EQ(ScanHeaders(engine(), *connection, 3, 2, handler, buffer), 0);
    connection.reset();
    ASSERT_TRUE(site.server().WaitForAllClosed(std::chrono::seconds(10)));
    Lines sent = site.Commands().at(0);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& c) { return c.rfind("XHDR", 0) == 0; }),
              6);
}

// A listing that goes on past its range is taken for one without end and cut at its bound, in
// the one-header and the several-header form.
TEST_F(HeaderScanTest, ListingPastItsRangeIsCutAtItsBound) {
    NewsSite site;
    site.Post("alt.one", {"first", "second", "third"});
    site.server().EndlessListing("alt.one");
    AddLocalServer(site.Start());
    std::vector<char> buffer(kHeaderLineLength + 1);
    for (const Lines& names : {Lines{"Subject"}, Lines{"Subject", "From"}}) {
        std::unique_ptr<BufferSocket> connection = ConnectServer(engine(), 0);
        ASSERT_TRUE(connection);
        engine().state().headerNames = names;
        SendLine(*connection, "GROUP alt.one");
        char reply[kReplyLineLength + 1];
        ASSERT_TRUE(connection->Gets(reply, kReplyLineLength));
        uint64_t handed = 0;
        auto handler = [&handed](int, char**) {
            ++handed;
            return 0;
        };
        EXPECT_EQ(ScanHeaders(engine(), *connection, 1, 3, handler, buffer), kListingPastItsRange);
        // One header's lines are handed over as they come; several are handed over only whole.
        EXPECT_EQ(handed, names.size() == 1 ? ListingBound(1, 3) : 0u);
    }
    EXPECT_EQ(ListingBound(1, 3), 3 + kExtraListingLines);
    EXPECT_EQ(ListingBound(0, UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace gw::test
