// The test news server over real loopback sockets: the commands the product sends, the replies
// it relies on, every fault injection, the records, and survival of hostile clients.
#include "tools/newsserver/news_server.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "line_client.h"
#include "temp_dir.h"
#include "test_spool.h"
#include "tools/newsserver/nntp_session.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "yenc_articles.h"

namespace gw::testnews {
namespace {

using namespace std::chrono_literals;
using gw::test::LineClient;
using Lines = std::vector<std::string>;

constexpr auto kBound = 30s;

class NewsServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gw::test::WriteTestSpool(spool_);
        server_.Start();
    }

    // A connected client whose greeting has been read.
    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(server_.port());
        greeting_ = client->ReadLine().value_or("");
        return client;
    }

    struct Step {
        std::string command;
        std::string reply_prefix;
    };
    void RunSteps(LineClient& client, const std::vector<Step>& steps) {
        for (const Step& step : steps)
            EXPECT_TRUE(client.Command(step.command).starts_with(step.reply_prefix))
                << "after " << step.command;
    }

    gw::test::TempDir dir_;
    std::filesystem::path spool_ = dir_ / "spool";
    NewsServer server_{spool_};
    std::string greeting_;
};

TEST_F(NewsServerTest, GroupListAndXhdrDescribeTheSpool) {
    auto client = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 ")) << greeting_;
    EXPECT_TRUE(client->Command("MODE READER").starts_with("200"));
    EXPECT_TRUE(client->Command("list ").starts_with("215"));
    EXPECT_EQ(client->ReadBlock(), (Lines{"alt.empty 0 0 y", "alt.test 5 3 y"}));
    EXPECT_TRUE(client->Command("LIST ACTIVE alt.t*").starts_with("215"));
    EXPECT_EQ(client->ReadBlock(), (Lines{"alt.test 5 3 y"}));
    EXPECT_EQ(client->Command("GROUP alt.empty"), "211 0 0 0 alt.empty");
    EXPECT_EQ(client->Command("group alt.test"), "211 3 3 5 alt.test");

    const std::vector<std::pair<std::string, Lines>> listings = {
        {"XHDR Subject", {"3 First (1/2)"}},  // the current article after GROUP
        {"XHDR Subject 3-5", {"3 First (1/2)", "4 Second (2/2)", "5 (none)"}},
        {"xhdr subject 4", {"4 Second (2/2)"}},
        {"XHDR Subject 4-", {"4 Second (2/2)", "5 (none)"}},
        {"XHDR Subject 1-3", {"3 First (1/2)"}},
        {"XHDR Subject 0-0", {}},
        {"XHDR Subject 6-900", {}},
        {"XHDR Subject 5-3", {}},
        {"XHDR Message-ID 3-4", {"3 <m3@example.invalid>", "4 <m4@example.invalid>"}},
    };
    for (const auto& [command, lines] : listings) {
        EXPECT_TRUE(client->Command(command).starts_with("221 ")) << command;
        EXPECT_EQ(client->ReadBlock(), lines) << command;
    }
}

TEST_F(NewsServerTest, ArticleAndBodyAreSentWithCrLfAndDotStuffing) {
    auto client = Connect();
    // Pipelined in the forms the product sends: trailing and doubled blanks.
    client->Send("group alt.test\r\nARTICLE 3 \r\nBODY  4 \r\nQUIT\r\n");
    EXPECT_EQ(client->ReadToEnd(),
              "211 3 3 5 alt.test\r\n"
              "220 3 <m3@example.invalid> article\r\n"
              "From: Ann <ann@example.invalid>\r\n"
              "Subject: First (1/2)\r\n"
              "Message-ID: <m3@example.invalid>\r\n"
              "\r\n"
              "line one\r\n"
              "..dot line\r\n"
              "...two dots\r\n"
              "..\r\n"
              "last\r\n"
              ".\r\n"
              "222 4 <m4@example.invalid> body\r\n"
              "body four\r\n"
              ".\r\n"
              "205 Bye\r\n");
}

// yEnc leaves a "." at a line's start unescaped: the server must stuff it, and the post must
// decode whole once the client undoes that, whatever order the parts are fetched in. The
// python3-yenc fixtures served as they are decode too.
TEST_F(NewsServerTest, YencPostsAreServedDotStuffedAndDecodeWhole) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    postenc::PostOptions options;
    options.group = "alt.yenc";
    postenc::Spool writer(spool_);
    postenc::AddToSpool(writer, "alt.yenc", postenc::YencPost({"x.bin", bytes}, 5, options));
    std::filesystem::copy(GW_FIXTURES_DIR "/yenc/spool", spool_,
                          std::filesystem::copy_options::recursive);
    struct Case {
        std::string group;
        std::vector<int> numbers;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"alt.yenc", {4, 2, 5, 1, 3}, bytes},
        {"alt.binaries.test.yenc.multi",
         {},
         gw::test::ReadFile(GW_FIXTURES_DIR "/yenc/sample.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        auto client = Connect();
        ASSERT_TRUE(client->Command("GROUP " + c.group).starts_with("211"));
        std::vector<int> numbers = c.numbers;
        if (numbers.empty()) {
            for (int n = 20; n >= 1; --n) numbers.push_back(n);
        }
        std::vector<std::string> bodies;
        size_t stuffed = 0;
        for (int number : numbers) {
            ASSERT_TRUE(client->Command("BODY " + std::to_string(number)).starts_with("222"));
            const std::optional<Lines> block = client->ReadBlock();
            ASSERT_TRUE(block);
            std::string body;
            for (const std::string& line : *block) {
                stuffed += line.starts_with("..");
                body += (line.starts_with("..") ? line.substr(1) : line) + "\n";
            }
            bodies.push_back(body);
        }
        if (c.group == "alt.yenc") {
            EXPECT_GT(stuffed, 0u) << "no line needed dot-stuffing";
        }
        const gw::test::DecodedYencPost post = gw::test::DecodeYencBodies(bodies);
        EXPECT_EQ(post.fault, YencFault::kNone) << YencFaultText(post.fault);
        EXPECT_EQ(post.bytes, c.file);
    }
}

TEST_F(NewsServerTest, AnswersErrorsWithTheirCodesAndKeepsServing) {
    auto client = Connect();
    RunSteps(*client, {{"ARTICLE 3", "412 "},
                       {"XHDR Subject 3", "412 "},
                       {"BODY", "412 "},
                       {"GROUP", "501 "},
                       {"GROUP no.such.group", "411 "},
                       {"GROUP ..", "411 "},
                       {"GROUP ../spool", "411 "},
                       {"HELP", "500 "},
                       {"POST", "500 "},
                       {"", "500 "},
                       {"LIST NEWSGROUPS", "501 "},
                       {"MODE STREAM", "501 "},
                       {"AUTHINFO", "501 "},
                       {"AUTHINFO PASS early", "482 "},
                       {"GROUP alt.test", "211 "},
                       {"ARTICLE 6", "423 "},  // only the temporary file .tmp-6 exists
                       {"ARTICLE 7", "423 "},  // "007" is not article 7
                       {"BODY 99999999999999999999", "501 "},
                       {"ARTICLE abc", "501 "},
                       {"ARTICLE 3 4", "501 "},
                       {"XHDR", "501 "},
                       {"XHDR Subject x-y", "501 "},
                       {"GROUP alt.empty", "211 "},
                       {"ARTICLE", "420 "},
                       {"XHDR Subject", "420 "},
                       {"QUIT", "205 "}});
    EXPECT_EQ(client->ReadToEnd(), "");
}

TEST_F(NewsServerTest, SurvivesGarbageHugeLinesAndClientsThatVanish) {
    std::string big_body;
    for (int i = 0; i < 40000; ++i) big_body += std::string(75, 'x') + "\n";
    gw::postenc::Spool(spool_).AddArticle("alt.big", {{"Subject", "big"}}, big_body);

    auto hostile = Connect();
    hostile->Send(std::string("\x00\xff\x01garbage\r\n", 12));
    EXPECT_TRUE(hostile->ReadLine().value_or("").starts_with("500 "));
    hostile->Send(std::string(100 * 1024, 'A') + "\r\n");
    EXPECT_EQ(hostile->ReadLine(), "500 Command line too long");
    EXPECT_TRUE(hostile->Command("GROUP alt.test").starts_with("211 "));

    {
        LineClient silent(server_.port());  // leaves before reading the greeting
        auto reader = Connect();            // asks for 3 MB, reads none of it
        reader->Send("GROUP alt.big\r\nARTICLE 1\r\n");
        auto unfinished = Connect();  // a huge line without its end
        unfinished->Send(std::string(100 * 1024, 'B'));
    }
    hostile->Close();
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));

    auto normal = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 "));
    EXPECT_EQ(normal->Command("GROUP alt.big"), "211 1 1 1 alt.big");
    EXPECT_TRUE(normal->Command("BODY 1").starts_with("222 1 "));
    auto body = normal->ReadBlock();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), 40000u);
    const auto records = server_.Connections();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].commands.at(1), std::string(NntpSession::kMaxCommandLength, 'A') + "...");
}

TEST_F(NewsServerTest, GreetingCodes) {
    for (int code : {200, 201, 400, 502}) {
        server_.SetGreeting(code);
        auto client = Connect();
        EXPECT_TRUE(greeting_.starts_with(std::to_string(code) + " ")) << greeting_;
        if (code < 300) {
            EXPECT_TRUE(client->Command("GROUP alt.test").starts_with("211 ")) << code;
        } else {
            EXPECT_EQ(client->ReadToEnd(), "") << "a refusal closes the connection";
        }
    }
}

TEST_F(NewsServerTest, RequiredAccountAndRefusedLogins) {
    server_.RequireAccount("ann", "s3cret pass");
    auto client = Connect();
    RunSteps(*client, {{"GROUP alt.test", "480 "},
                       {"AUTHINFO USER ann", "381 "},
                       {"AUTHINFO PASS wrong", "481 "},
                       {"LIST", "480 "},
                       {"AUTHINFO USER bob", "381 "},
                       {"AUTHINFO PASS s3cret pass", "481 "},
                       {"AUTHINFO USER ann", "381 "},
                       {"AUTHINFO PASS s3cret pass", "281 "},
                       {"GROUP alt.test", "211 "}});

    for (int refusal : {481, 482}) {
        server_.RefuseLogins(refusal);
        auto refused = Connect();
        RunSteps(*refused, {{"AUTHINFO USER ann", "381 "},
                            {"AUTHINFO PASS s3cret pass", std::to_string(refusal) + " "},
                            {"GROUP alt.test", "480 "}});
    }
    server_.ClearFaults();  // the account stays required
    auto again = Connect();
    RunSteps(*again, {{"GROUP alt.test", "480 "},
                      {"authinfo user ann", "381 "},
                      {"authinfo pass s3cret pass", "281 "}});

    again->Close();
    client->Close();
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));
    for (const auto& connection : server_.Connections()) {
        for (const std::string& command : connection.commands) {
            EXPECT_EQ(command.find("s3cret"), std::string::npos) << command;
            EXPECT_EQ(command.find("wrong"), std::string::npos) << command;
        }
    }
    EXPECT_EQ(server_.Connections()[0].commands[2], "AUTHINFO PASS ****");
    EXPECT_EQ(server_.Connections()[3].commands[2], "authinfo pass ****");
}

TEST_F(NewsServerTest, MissingArticlesAndInvertedRanges) {
    server_.MissingArticle("alt.test", 4);
    server_.InvertGroupRange("alt.test");
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 5 3 alt.test");
    EXPECT_EQ(client->Command("GROUP alt.empty"), "211 0 0 0 alt.empty");
    RunSteps(*client, {{"GROUP alt.test", "211 "}, {"ARTICLE 4", "423 "}, {"BODY 4", "423 "}});
    EXPECT_TRUE(client->Command("BODY 3").starts_with("222 3 "));
    EXPECT_TRUE(client->ReadBlock());
    EXPECT_TRUE(client->Command("XHDR Subject 4").starts_with("221 "));
    EXPECT_EQ(client->ReadBlock(), (Lines{"4 Second (2/2)"}))
        << "a missing article is still listed";

    server_.ClearFaults();  // applies to the next command of an open connection
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    EXPECT_TRUE(client->Command("BODY 4").starts_with("222 4 "));
}

// A fixed GROUP reply, a listing and an article that never end: what no real server sends, for
// the product's tests of hostile servers.
TEST_F(NewsServerTest, FixedGroupRepliesAndListingsAndArticlesWithoutEnd) {
    server_.ReplyToGroup("alt.fixed", "211 3 -1 5 alt.fixed");
    server_.EndlessListing("alt.test");
    server_.EndlessArticle("alt.test", 3);
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.fixed"), "211 3 -1 5 alt.fixed");
    EXPECT_TRUE(client->Command("XHDR Subject 1-5").starts_with("221 ")) << "selected all the same";
    EXPECT_EQ(client->ReadBlock(), Lines{});
    client->Close();

    auto listing = Connect();
    EXPECT_EQ(listing->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    EXPECT_TRUE(listing->Command("XHDR Subject 4-5").starts_with("221 "));
    Lines lines;
    for (int i = 0; i < 1000; ++i) lines.push_back(listing->ReadLine().value_or("."));
    EXPECT_EQ(lines[0], "4 Second (2/2)");
    EXPECT_EQ(lines[1], "5 (none)");
    EXPECT_EQ(lines[2], "4 endless listing line 0 (1/2)");
    EXPECT_EQ(lines[999], "1001 endless listing line 997 (1/2)");
    listing->Close();

    auto article = Connect();
    article->Command("GROUP alt.test");
    EXPECT_TRUE(article->Command("BODY 3").starts_with("222 3 "));
    Lines body;
    for (int i = 0; i < 1000; ++i) body.push_back(article->ReadLine().value_or("."));
    EXPECT_EQ(body[4], "last");
    EXPECT_EQ(body[5], "...two dots") << "the longest line, stuffed";
    EXPECT_EQ(body[999], "...two dots");
    article->Close();
    EXPECT_TRUE(server_.WaitForAllClosed(kBound)) << "a client's close ends what never ends";
    EXPECT_TRUE(Connect()->Command("BODY 4").starts_with("412 ")) << "other sessions unharmed";
}

TEST_F(NewsServerTest, CutArticleSendsExactlyTheChosenBytesThenCloses) {
    auto reference = Connect();
    reference->Command("GROUP alt.test");
    auto wire_block = [&reference] {
        std::string block;
        for (const std::string& line : reference->ReadBlock().value_or(Lines{}))
            block += line + "\r\n";
        return block + ".\r\n";
    };
    std::string status = reference->Command("ARTICLE 3");
    std::string block = wire_block();
    std::string body_status = reference->Command("BODY 3");
    std::string body_block = wire_block();

    for (size_t bytes : {size_t{0}, size_t{1}, size_t{40}, block.size() - 1, size_t{100000}}) {
        server_.CutArticleAfter("alt.test", 3, bytes);
        for (bool whole : {true, false}) {
            auto client = Connect();
            client->Send(std::string("GROUP alt.test\r\n") + (whole ? "ARTICLE 3" : "BODY 3") +
                         "\r\nGROUP alt.test\r\n");
            const std::string& data = whole ? block : body_block;
            EXPECT_EQ(client->ReadToEnd(), "211 3 3 5 alt.test\r\n" +
                                               (whole ? status : body_status) + "\r\n" +
                                               data.substr(0, std::min(bytes, data.size())))
                << bytes << (whole ? " ARTICLE" : " BODY");
        }
    }
    EXPECT_TRUE(reference->Command("BODY 4").starts_with("222 ")) << "other articles are whole";
}

// A stalled article and a silent server keep the connection open without a word until the
// client gives up.
TEST_F(NewsServerTest, StalledArticleAndSilenceHoldTheConnectionOpen) {
    auto reference = Connect();
    reference->Command("GROUP alt.test");
    reference->Command("ARTICLE 3");
    const Lines block = reference->ReadBlock().value_or(Lines{});
    ASSERT_GE(block.size(), 2u);
    server_.StallArticleAfter("alt.test", 3, block[0].size() + block[1].size() + 4);

    auto stalled = Connect();
    stalled->Command("GROUP alt.test");
    EXPECT_TRUE(stalled->Command("ARTICLE 3").starts_with("220 "));
    EXPECT_EQ(stalled->ReadLine(), block[0]);
    EXPECT_EQ(stalled->ReadLine(), block[1]);
    EXPECT_TRUE(server_.Connections().back().open);

    server_.SilenceAfterGreeting();
    auto silent = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 "));
    silent->Send("MODE READER\r\n");
    EXPECT_TRUE(server_.Connections().back().open);

    reference->Close();
    stalled->Close();
    silent->Close();
    EXPECT_TRUE(server_.WaitForAllClosed(kBound));
}

TEST_F(NewsServerTest, DelayedLinesArriveWholeAndStopInterruptsTheDelay) {
    server_.DelayEveryLine(20ms);
    auto slow = Connect();
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow->Command("LIST").starts_with("215 "));
    EXPECT_EQ(slow->ReadBlock(), (Lines{"alt.empty 0 0 y", "alt.test 5 3 y"}));
    // A lower bound only: load can make it slower, never faster.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4 * 20ms);

    server_.DelayEveryLine(std::chrono::hours(1));
    LineClient stuck(server_.port());
    stuck.Send("LIST\r\n");
    ASSERT_TRUE(server_.WaitForConnectionCount(2, kBound));
    server_.Stop();  // must not wait out the hour
    EXPECT_EQ(stuck.ReadToEnd(), "");
}

TEST_F(NewsServerTest, EightClientsAtOnceAreServedAndRecorded) {
    constexpr int kClients = 8;
    std::latch all_connected(kClients), checked(1);
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kClients);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            LineClient client(server_.port());
            std::optional<std::string> greeting = client.ReadLine();
            all_connected.count_down();
            checked.wait();
            if (!greeting || !greeting->starts_with("200 ")) failures[i] += "greeting;";
            if (client.Command("GROUP alt.test") != "211 3 3 5 alt.test") failures[i] += "group;";
            client.Command("XHDR Subject 3-5");
            if (client.ReadBlock().value_or(Lines{}).size() != 3) failures[i] += "xhdr;";
            client.Command("BODY 3");
            if (client.ReadBlock().value_or(Lines{}).size() != 5) failures[i] += "body;";
            if (!client.Command("QUIT").starts_with("205 ")) failures[i] += "quit;";
        });
    }
    all_connected.wait();
    auto records = server_.Connections();
    EXPECT_EQ(records.size(), size_t{kClients});
    for (const auto& record : records) EXPECT_TRUE(record.open) << record.id;
    checked.count_down();
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;

    ASSERT_TRUE(server_.WaitForAllClosed(kBound));
    records = server_.Connections();
    ASSERT_EQ(records.size(), size_t{kClients});
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(records[i].id, i + 1);
        EXPECT_FALSE(records[i].open);
        EXPECT_EQ(records[i].commands,
                  (Lines{"GROUP alt.test", "XHDR Subject 3-5", "BODY 3", "QUIT"}));
    }
}

TEST_F(NewsServerTest, ClientsBeyondTheLimitAreTurnedAway) {
    std::vector<std::unique_ptr<LineClient>> clients;
    for (size_t i = 0; i < NewsServer::kMaxConnections; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(greeting_.starts_with("200 ")) << i;
    }
    LineClient extra(server_.port());
    EXPECT_TRUE(extra.ReadToEnd().value_or("").starts_with("400 "));
    EXPECT_FALSE(server_.Connections().back().open);

    clients.clear();
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));
    auto client = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 "));
}

TEST_F(NewsServerTest, ArticlesAddedWhileRunningAreServed) {
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    gw::postenc::Spool writer(spool_);
    EXPECT_EQ(writer.AddArticle("alt.test", {{"Subject", "Late"}}, "late body\n"), 6u);
    EXPECT_EQ(writer.AddArticle("alt.new", {{"Subject", "New"}}, "new body\n"), 1u);
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 4 3 6 alt.test");
    EXPECT_TRUE(client->Command("BODY 6").starts_with("222 6 "));
    EXPECT_EQ(client->ReadBlock(), (Lines{"late body"}));
    EXPECT_EQ(client->Command("GROUP alt.new"), "211 1 1 1 alt.new");
}

// By Message-ID the fault plan applies as by number: a cut article is cut after the same bytes.
// Articles added after the start are found, and one without the header by the id that ARTICLE by
// number announced.
TEST_F(NewsServerTest, ArticlesByMessageIdFollowTheFaultPlanAndLateArticles) {
    gw::postenc::Spool(spool_).AddArticle("alt.late", {{"Message-ID", "<late@example.invalid>"}},
                                          "late body\n");
    server_.CutArticleAfter("alt.test", 3, 13);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"BODY <m3@example.invalid>", "222 0 <m3@example.invalid> body\r\nline one\r\n..d"},
        {"GROUP alt.test\r\nBODY 3",
         "211 3 3 5 alt.test\r\n222 3 <m3@example.invalid> body\r\n"
         "line one\r\n..d"},
        {"BODY <late@example.invalid>\r\nSTAT <5.alt.test@gw-newsd.invalid>\r\nQUIT",
         "222 0 <late@example.invalid> body\r\nlate body\r\n.\r\n"
         "223 0 <5.alt.test@gw-newsd.invalid> status\r\n205 Bye\r\n"},
    };
    for (const auto& [commands, replies] : cases) {
        auto client = Connect();
        client->Send(commands + "\r\n");
        EXPECT_EQ(client->ReadToEnd(), replies) << commands;
    }
}

TEST_F(NewsServerTest, HeadersLongerThanOneReadAreListedAndSentWhole) {
    // The header scan reads an article in chunks until its empty line; these headers overflow
    // the first chunk.
    const std::string filler(40000, 'x');
    gw::postenc::Spool writer(spool_);
    ASSERT_EQ(writer.AddArticle("alt.test", {{"X-Filler", filler}, {"Subject", "After filler"}},
                                "first\n\nlast\n"),
              6u);
    auto client = Connect();
    client->Command("GROUP alt.test");
    for (const auto& [header, value] :
         {std::pair{"X-Filler", filler}, {"Subject", "After filler"}}) {
        EXPECT_TRUE(client->Command(std::string("XHDR ") + header + " 6").starts_with("221 "));
        EXPECT_EQ(client->ReadBlock(), (Lines{"6 " + value})) << header;
    }
    EXPECT_TRUE(client->Command("ARTICLE 6").starts_with("220 6 "));
    EXPECT_EQ(client->ReadBlock(),
              (Lines{"X-Filler: " + filler, "Subject: After filler", "", "first", "", "last"}));
}

TEST_F(NewsServerTest, RestartsAndKeepsItsRecords) {
    Connect()->Command("QUIT");
    server_.Stop();
    server_.Stop();
    server_.Start();
    auto client = Connect();
    EXPECT_TRUE(client->Command("GROUP alt.test").starts_with("211 "));
    EXPECT_THROW(server_.Start(), std::logic_error);
    auto records = server_.Connections();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].commands, (Lines{"QUIT"}));
    EXPECT_EQ(records[1].id, 2);
    EXPECT_EQ(records[1].commands, (Lines{"GROUP alt.test"}));
}

TEST(NewsServerStart, ReportsAPortInUse) {
    gw::test::TempDir dir;
    NewsServer first(dir.path());
    first.Start();
    NewsServer second(dir.path());
    EXPECT_THROW(second.Start(first.port()), std::runtime_error);
}

}  // namespace
}  // namespace gw::testnews
