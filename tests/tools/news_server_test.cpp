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
#include "tools/newsserver/command_reader.h"
#include "tools/newsserver/nntp_session.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "yenc_articles.h"

namespace gw::testnews {
namespace {

using namespace std::chrono_literals;
using gw::test::LineClient;
using Lines = std::vector<std::string>;

// Upper bound for waits on server state, such as all connections being closed.
constexpr auto kBound = 30s;

// Each test writes a fresh spool into its own directory and starts a server on it; server_ is
// built on spool_ before SetUp writes the spool, and Start runs after the spool is written.
class NewsServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gw::test::WriteTestSpool(spool_);
        server_.Start();
    }

    // A connected client whose greeting has been read.
    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(server_.port());
        // Kept on the fixture so tests can check it; each Connect overwrites it, and a greeting
        // that never comes leaves it empty.
        greeting_ = client->ReadLine().value_or("");
        return client;
    }

    struct Step {
        std::string command;
        std::string reply_prefix;
    };
    // Sends each command and checks only the prefix of its status line, so it suits commands whose
    // replies have no data block.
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
    // Each LIST line is "group high low y", so alt.test holds articles 3 to 5 and alt.empty none;
    // "list " in lower case with a trailing blank is accepted.
    EXPECT_EQ(client->ReadBlock(), (Lines{"alt.empty 0 0 y", "alt.test 5 3 y"}));
    EXPECT_TRUE(client->Command("LIST ACTIVE alt.t*").starts_with("215"));
    EXPECT_EQ(client->ReadBlock(), (Lines{"alt.test 5 3 y"}));
    EXPECT_EQ(client->Command("GROUP alt.empty"), "211 0 0 0 alt.empty");
    // GROUP answers "211 count low high group": 3 articles from 3 to 5.
    EXPECT_EQ(client->Command("group alt.test"), "211 3 3 5 alt.test");

    // Ranges are clipped to the articles that exist: "1-3" gives only 3, "4-" runs to the end, and
    // "0-0", "6-900" and the reversed "5-3" give empty listings; article 5 has no Subject header
    // and shows "(none)".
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
    // Every body line that starts with "." gets a second one on the wire, so ".dot line" becomes
    // "..dot line" and a line holding only "." becomes "..", never the end marker.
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
    // A deterministic 200000-byte file, posted as five yEnc parts in alt.yenc.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    postenc::PostOptions options;
    options.group = "alt.yenc";
    postenc::Spool writer(spool_);
    postenc::AddToSpool(writer, "alt.yenc", postenc::YencPost({"x.bin", bytes}, 5, options));
    // The fixture groups are copied in beside the generated one and served unchanged.
    std::filesystem::copy(GW_FIXTURES_DIR "/yenc/spool", spool_,
                          std::filesystem::copy_options::recursive);
    struct Case {
        std::string group;
        std::vector<int> numbers;
        std::string file;
    };
    // The generated post is fetched in the order 4, 2, 5, 1, 3; the fixture case gives no numbers,
    // so articles 20 down to 1 are fetched.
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
                // Counts the lines the server stuffed and takes back the one dot it added, as a
                // client undoing dot-stuffing would.
                stuffed += line.starts_with("..");
                body += (line.starts_with("..") ? line.substr(1) : line) + "\n";
            }
            bodies.push_back(body);
        }
        // Only the generated post is checked for a stuffed line; the fixtures need not have one.
        if (c.group == "alt.yenc") {
            EXPECT_GT(stuffed, 0u) << "no line needed dot-stuffing";
        }
        // The bodies are decoded in fetch order and checked against the whole file, so the parts
        // must land at their own offsets.
        const gw::test::DecodedYencPost post = gw::test::DecodeYencBodies(bodies);
        EXPECT_EQ(post.fault, YencFault::kNone) << YencFaultText(post.fault);
        EXPECT_EQ(post.bytes, c.file);
    }
}

TEST_F(NewsServerTest, AnswersErrorsWithTheirCodesAndKeepsServing) {
    auto client = Connect();
    // Before any GROUP, article commands give 412; a missing argument gives 501 and an unknown or
    // empty command 500; the last steps select alt.empty, where there is no current article, so
    // ARTICLE and XHDR give 420.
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
    // After QUIT the server closes with nothing more to send.
    EXPECT_EQ(client->ReadToEnd(), "");
}

TEST_F(NewsServerTest, SurvivesGarbageHugeLinesAndClientsThatVanish) {
    std::string big_body;
    // 40000 lines of 76 bytes, about 3 MB, more than a socket buffer takes.
    for (int i = 0; i < 40000; ++i) big_body += std::string(75, 'x') + "\n";
    gw::postenc::Spool(spool_).AddArticle("alt.big", {{"Subject", "big"}}, big_body);

    auto hostile = Connect();
    // The length argument keeps the NUL byte, which the string constructor without a length would
    // stop at; all 12 bytes are sent.
    hostile->Send(std::string("\x00\xff\x01garbage\r\n", 12));
    EXPECT_TRUE(hostile->ReadLine().value_or("").starts_with("500 "));
    hostile->Send(std::string(100 * 1024, 'A') + "\r\n");
    // A 100 KiB line is refused with this reply, and the next command shows the session goes on.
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
    // All five connections made so far must be closed before the normal client connects.
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));

    auto normal = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 "));
    EXPECT_EQ(normal->Command("GROUP alt.big"), "211 1 1 1 alt.big");
    EXPECT_TRUE(normal->Command("BODY 1").starts_with("222 1 "));
    auto body = normal->ReadBlock();
    ASSERT_TRUE(body);
    // The whole 40000-line article reaches a client that reads it.
    EXPECT_EQ(body->size(), 40000u);
    const auto records = server_.Connections();
    // Records follow connection order: hostile, silent, reader, unfinished, normal. The hostile
    // client's second command, the long line, is recorded cut to kMaxCommandLength characters with
    // "..." added.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].commands.at(1), std::string(NntpSession::kMaxCommandLength, 'A') + "...");
}

TEST_F(NewsServerTest, GreetingCodes) {
    for (int code : {200, 201, 400, 502}) {
        server_.SetGreeting(code);
        auto client = Connect();
        EXPECT_TRUE(greeting_.starts_with(std::to_string(code) + " ")) << greeting_;
        // A 2xx greeting leads to a working session; 400 and 502 close the connection right after
        // the greeting.
        if (code < 300) {
            EXPECT_TRUE(client->Command("GROUP alt.test").starts_with("211 ")) << code;
        } else {
            EXPECT_EQ(client->ReadToEnd(), "") << "a refusal closes the connection";
        }
    }
}

TEST_F(NewsServerTest, RequiredAccountAndRefusedLogins) {
    // The password holds a space, so it must be taken as the rest of the line.
    server_.RequireAccount("ann", "s3cret pass");
    auto client = Connect();
    // A wrong password (481) leaves the session unauthenticated (LIST still gets 480); a wrong
    // user with the right password is also refused; only the right pair gives 281.
    RunSteps(*client, {{"GROUP alt.test", "480 "},
                       {"AUTHINFO USER ann", "381 "},
                       {"AUTHINFO PASS wrong", "481 "},
                       {"LIST", "480 "},
                       {"AUTHINFO USER bob", "381 "},
                       {"AUTHINFO PASS s3cret pass", "481 "},
                       {"AUTHINFO USER ann", "381 "},
                       {"AUTHINFO PASS s3cret pass", "281 "},
                       {"GROUP alt.test", "211 "}});

    // RefuseLogins makes even the right account fail with the chosen code, and the session stays
    // unauthenticated.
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
    // No record may hold either password, the wrong one included.
    for (const auto& connection : server_.Connections()) {
        for (const std::string& command : connection.commands) {
            EXPECT_EQ(command.find("s3cret"), std::string::npos) << command;
            EXPECT_EQ(command.find("wrong"), std::string::npos) << command;
        }
    }
    // Record 0 is the first client and record 3 the last one (records 1 and 2 are the refused
    // logins); the third command of each is its PASS line, masked with the case it was sent in.
    EXPECT_EQ(server_.Connections()[0].commands[2], "AUTHINFO PASS ****");
    EXPECT_EQ(server_.Connections()[3].commands[2], "authinfo pass ****");
}

TEST_F(NewsServerTest, MissingArticlesAndInvertedRanges) {
    // Only alt.test is changed: its range comes back swapped and article 4 is missing, while
    // alt.empty still answers 0 0 0.
    server_.MissingArticle("alt.test", 4);
    server_.InvertGroupRange("alt.test");
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 5 3 alt.test");
    EXPECT_EQ(client->Command("GROUP alt.empty"), "211 0 0 0 alt.empty");
    RunSteps(*client, {{"GROUP alt.test", "211 "}, {"ARTICLE 4", "423 "}, {"BODY 4", "423 "}});
    EXPECT_TRUE(client->Command("BODY 3").starts_with("222 3 "));
    EXPECT_TRUE(client->ReadBlock());
    EXPECT_TRUE(client->Command("XHDR Subject 4").starts_with("221 "));
    // XHDR still reads article 4's headers, so it is missing only to ARTICLE and BODY.
    EXPECT_EQ(client->ReadBlock(), (Lines{"4 Second (2/2)"}))
        << "a missing article is still listed";

    server_.ClearFaults();  // applies to the next command of an open connection
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    EXPECT_TRUE(client->Command("BODY 4").starts_with("222 4 "));
}

// A fixed GROUP reply, a listing and an article that never end: what no real server sends, for
// the product's tests of hostile servers.
TEST_F(NewsServerTest, FixedGroupRepliesAndListingsAndArticlesWithoutEnd) {
    // The fixed reply is sent as given, "-1" and all.
    server_.ReplyToGroup("alt.fixed", "211 3 -1 5 alt.fixed");
    server_.EndlessListing("alt.test");
    server_.EndlessArticle("alt.test", 3);
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.fixed"), "211 3 -1 5 alt.fixed");
    EXPECT_TRUE(client->Command("XHDR Subject 1-5").starts_with("221 ")) << "selected all the same";
    // The listing is empty, as the fixed reply names no real articles.
    EXPECT_EQ(client->ReadBlock(), Lines{});
    client->Close();

    auto listing = Connect();
    // EndlessListing leaves GROUP untouched; only the XHDR listing never ends.
    EXPECT_EQ(listing->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    EXPECT_TRUE(listing->Command("XHDR Subject 4-5").starts_with("221 "));
    Lines lines;
    // A closed stream reads as "." entries rather than stopping the loop, so the checks below fail
    // instead of the test hanging.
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
    // The body's five real lines come first (body[0] to body[4]), then "...two dots" over and
    // over.
    for (int i = 0; i < 1000; ++i) body.push_back(article->ReadLine().value_or("."));
    EXPECT_EQ(body[4], "last");
    EXPECT_EQ(body[5], "...two dots") << "the longest line, stuffed";
    EXPECT_EQ(body[999], "...two dots");
    article->Close();
    // Closing each client must end the never-ending session behind it.
    EXPECT_TRUE(server_.WaitForAllClosed(kBound)) << "a client's close ends what never ends";
    // A new session has no group selected, so BODY gets 412 and none of the earlier sessions'
    // state shows in it.
    EXPECT_TRUE(Connect()->Command("BODY 4").starts_with("412 ")) << "other sessions unharmed";
}

TEST_F(NewsServerTest, CutArticleSendsExactlyTheChosenBytesThenCloses) {
    auto reference = Connect();
    reference->Command("GROUP alt.test");
    // Rebuilds the exact bytes of a data block from a whole reading: each line with CR LF, then
    // ".\r\n".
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

    // Cut points: 0, 1, 40, one byte short of the whole ARTICLE block, and 100000, more than
    // either block; std::min caps the expected data at the block's size.
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{40}, block.size() - 1, size_t{100000}}) {
        server_.CutArticleAfter("alt.test", 3, bytes);
        for (bool whole : {true, false}) {
            auto client = Connect();
            // The second GROUP gets no reply: the server closes once the cut bytes are out, so the
            // status line and the cut data are all that come.
            client->Send(std::string("GROUP alt.test\r\n") + (whole ? "ARTICLE 3" : "BODY 3") +
                         "\r\nGROUP alt.test\r\n");
            const std::string& data = whole ? block : body_block;
            EXPECT_EQ(client->ReadToEnd(), "211 3 3 5 alt.test\r\n" +
                                               (whole ? status : body_status) + "\r\n" +
                                               data.substr(0, std::min(bytes, data.size())))
                << bytes << (whole ? " ARTICLE" : " BODY");
        }
    }
    // The reference connection still gets article 4 whole, so the cut applies only to article 3.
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
    // Stalls after the first two lines plus their two CR LFs (the 4), so those lines arrive whole
    // and nothing after them.
    server_.StallArticleAfter("alt.test", 3, block[0].size() + block[1].size() + 4);

    auto stalled = Connect();
    stalled->Command("GROUP alt.test");
    EXPECT_TRUE(stalled->Command("ARTICLE 3").starts_with("220 "));
    EXPECT_EQ(stalled->ReadLine(), block[0]);
    EXPECT_EQ(stalled->ReadLine(), block[1]);
    // back() is the stalled client's record, still open while the server sends nothing.
    EXPECT_TRUE(server_.Connections().back().open);

    // From here each new connection gets its greeting and then no reply at all.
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
    // LIST sends four lines (status, two groups and "."), each delayed 20 ms, so at least 80 ms in
    // all.
    server_.DelayEveryLine(20ms);
    auto slow = Connect();
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow->Command("LIST").starts_with("215 "));
    EXPECT_EQ(slow->ReadBlock(), (Lines{"alt.empty 0 0 y", "alt.test 5 3 y"}));
    // A lower bound only: load can make it slower, never faster.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4 * 20ms);

    server_.DelayEveryLine(std::chrono::hours(1));
    // With every line an hour away, this client is never sent even its greeting.
    LineClient stuck(server_.port());
    stuck.Send("LIST\r\n");
    // Both connections must be recorded before Stop, so Stop meets a session in the middle of its
    // delay.
    ASSERT_TRUE(server_.WaitForConnectionCount(2, kBound));
    server_.Stop();  // must not wait out the hour
    // An empty result shows the connection was closed without a line being sent.
    EXPECT_EQ(stuck.ReadToEnd(), "");
}

// Article 3 and 4 of the test spool as BODY sends them.
constexpr const char* kBody3 =
    "222 3 <m3@example.invalid> body\r\nline one\r\n..dot line\r\n...two dots\r\n..\r\nlast\r\n"
    ".\r\n";
constexpr const char* kBody4 = "222 4 <m4@example.invalid> body\r\nbody four\r\n.\r\n";
constexpr const char* kStat4 = "223 4 <m4@example.invalid> status\r\n";
// Article 5 has no Message-ID header; this id is the one the server reports for it.
constexpr const char* kStat5 = "223 5 <5.alt.test@gw-newsd.invalid> status\r\n";

// One reply as sent: the status line, and the data block after 220, 221 and 222.
std::string ReadReply(LineClient& client) {
    const std::string status = client.ReadLine().value_or("");
    std::string reply = status + "\r\n";
    // String order picks the status lines that begin with 220, 221 or 222: "222 ..." is below
    // "223", "223 ..." is not.
    if (status >= "220" && status < "223") {
        for (const std::string& line : client.ReadBlock().value_or(Lines{})) reply += line + "\r\n";
        reply += ".\r\n";
    }
    return reply;
}

// A far server reads commands while earlier replies wait out their delays: the record shows
// the last command in before the first reply began. Each reply still waits its own delay, and
// they go out in the order asked.
TEST_F(NewsServerTest, PipelinedCommandsAreAnsweredInOrderWhileTheirDelaysOverlap) {
    constexpr auto kDelay = 500ms;
    auto client = Connect();
    // Set after Connect, so the greeting is not delayed; each reply after it is.
    server_.SetReplyDelay(kDelay);
    client->Send(
        "GROUP alt.test\r\nBODY 3\r\nBODY 4\r\nSTAT 5\r\nBODY <m4@example.invalid>\r\nQUIT\r\n");
    EXPECT_EQ(client->ReadToEnd(),
              std::string("211 3 3 5 alt.test\r\n") + kBody3 + kBody4 + kStat5 +
                  "222 0 <m4@example.invalid> body\r\nbody four\r\n.\r\n" + "205 Bye\r\n");
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));
    const NewsServer::Connection record = server_.Connections().at(0);
    EXPECT_EQ(record.commands, (Lines{"GROUP alt.test", "BODY 3", "BODY 4", "STAT 5",
                                      "BODY <m4@example.invalid>", "QUIT"}));
    const std::vector<CommandTiming>& timings = record.timings;
    ASSERT_EQ(timings.size(), record.commands.size());
    // The last command arrived before the first reply started, so the commands were read while the
    // replies waited.
    EXPECT_LT(timings.back().arrived, timings.front().reply_started);
    for (size_t k = 0; k < timings.size(); ++k) {
        // Each reply waits at least kDelay after its own command's arrival, however the delays
        // overlap.
        EXPECT_GE(timings[k].reply_started - timings[k].arrived, kDelay) << k;
        if (k > 0) {
            EXPECT_GE(timings[k].reply_started, timings[k - 1].reply_started) << k;
        }
    }
}

// A server that mishandles pipelining: the fault shows only to a client that sends a command
// before the reply to the one before it; one that waits for each reply is served normally.
TEST_F(NewsServerTest, FaultsOfPipeliningShowOnlyToPipelinedCommands) {
    const std::vector<std::string> commands = {"BODY 3", "BODY 4", "STAT 5", "STAT 4", "QUIT"};
    const std::string in_order = std::string(kBody3) + kBody4 + kStat5 + kStat4 + "205 Bye\r\n";
    struct Case {
        const char* fault;
        void (NewsServer::*inject)();
        std::string pipelined_replies;  // to all the commands sent at once
        Lines answered;                 // as recorded
    };
    const std::vector<Case> cases = {
        {"out of order",
         &NewsServer::AnswerPipelinedOutOfOrder,
         std::string(kBody4) + kBody3 + kStat4 + kStat5 + "205 Bye\r\n",
         {"GROUP alt.test", "BODY 4", "BODY 3", "STAT 4", "STAT 5", "QUIT"}},
        {"close after first",
         &NewsServer::CloseAfterFirstPipelined,
         kBody3,
         {"GROUP alt.test", "BODY 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        server_.ClearFaults();
        (server_.*c.inject)();
        // A client that waits for each reply before sending the next gets every reply in order
        // under either fault.
        auto one_by_one = Connect();
        EXPECT_TRUE(one_by_one->Command("GROUP alt.test").starts_with("211 "));
        std::string replies;
        for (const std::string& command : commands) {
            one_by_one->Send(command + "\r\n");
            replies += ReadReply(*one_by_one);
        }
        EXPECT_EQ(replies, in_order);

        auto pipelined = Connect();
        EXPECT_TRUE(pipelined->Command("GROUP alt.test").starts_with("211 "));
        std::string batch;
        for (const std::string& command : commands) batch += command + "\r\n";
        pipelined->Send(batch);
        EXPECT_EQ(pipelined->ReadToEnd(), c.pipelined_replies);
        // The connection must be closed before its record is checked, so the record is final.
        ASSERT_TRUE(server_.WaitForAllClosed(kBound));
        EXPECT_EQ(server_.Connections().back().commands, c.answered);
    }
}

// The cap is checked in the one direction load cannot break: at every line the client has
// received no more than the cap allows since it asked, with two slices of slack. A reply sent
// in one burst, or a second's worth at a time, fails at its first lines.
TEST_F(NewsServerTest, RateCapSpreadsEachReplyEvenly) {
    // 400000 bytes per second; the slack is 2 × 400000 / 100 = 8000 bytes, two hundredths of a
    // second at the cap.
    constexpr uint64_t kRate = 400'000;
    constexpr uint64_t kSlack = 2 * kRate / 100;
    std::string body;
    // 2000 lines of 99 bytes; AddArticle returns 6, the next number in alt.test.
    for (int i = 0; i < 2000; ++i) body += std::string(98, 'r') + "\n";
    ASSERT_EQ(gw::postenc::Spool(spool_).AddArticle("alt.test", {{"Subject", "big"}}, body), 6u);
    auto client = Connect();
    EXPECT_TRUE(client->Command("GROUP alt.test").starts_with("211 "));
    // Set after GROUP, so only the BODY reply is capped.
    server_.SetRateLimit(kRate);
    const auto asked = std::chrono::steady_clock::now();
    client->Send("BODY 6\r\n");
    uint64_t received = 0;
    size_t lines = 0;
    for (std::optional<std::string> line; (line = client->ReadLine()) && *line != ".";) {
        // ReadLine strips the CR LF, so 2 is added back.
        received += line->size() + 2;
        ++lines;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - asked);
        // For example, 100000 µs after asking: 8000 + 400000 × 100000 / 1000000 = 48000 bytes
        // allowed.
        const uint64_t allowed =
            kSlack + kRate * static_cast<uint64_t>(elapsed.count()) / 1'000'000;
        ASSERT_LE(received, allowed) << "after " << lines << " lines";
    }
    // 2001: the status line and 2000 body lines; the "." line ends the loop and is not counted.
    EXPECT_EQ(lines, 2001u) << "the status line and every body line";
}

// Stop ends sessions whose commands wait out a long delay, fill the queue of waiting
// commands, or trickle out under a tight cap.
TEST_F(NewsServerTest, StopEndsSessionsWithPipelinedCommandsWaiting) {
    auto trickling = Connect();
    EXPECT_TRUE(trickling->Command("GROUP alt.test").starts_with("211 "));
    // At 100 bytes per second the BODY 3 block is still going out when Stop is called.
    server_.SetRateLimit(100);
    trickling->Send("BODY 3\r\nBODY 4\r\n");
    EXPECT_EQ(trickling->ReadLine(), "222 3 <m3@example.invalid> body");

    server_.SetReplyDelay(std::chrono::hours(1));
    // The hour-long delay holds back even this client's greeting, and its three commands wait
    // behind it.
    LineClient waiting(server_.port());  // its greeting is an hour away
    waiting.Send("GROUP alt.test\r\nBODY 3\r\nBODY 4\r\n");
    LineClient flooding(server_.port());
    std::string flood;
    // Four times the number of waiting commands the reader holds.
    for (size_t i = 0; i < 4 * CommandReader::kMaxWaiting; ++i) flood += "STAT 3\r\n";
    flooding.Send(flood);
    // The three sessions above must be recorded before Stop, so Stop meets each of them.
    ASSERT_TRUE(server_.WaitForConnectionCount(3, kBound));
    server_.Stop();
    // A value, possibly part of the block, shows the server closed the connection rather than the
    // read timing out.
    EXPECT_TRUE(trickling->ReadToEnd()) << "closed before the block was out";
    EXPECT_EQ(waiting.ReadToEnd(), "");
    EXPECT_EQ(flooding.ReadToEnd(), "");
}

TEST_F(NewsServerTest, EightClientsAtOnceAreServedAndRecorded) {
    constexpr int kClients = 8;
    // all_connected lets the main thread look at the records once every client has its greeting;
    // checked holds the clients until then, so all eight are open together.
    std::latch all_connected(kClients), checked(1);
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kClients);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            LineClient client(server_.port());
            std::optional<std::string> greeting = client.ReadLine();
            all_connected.count_down();
            checked.wait();
            // Each thread writes only its own failures slot, so the threads share no string.
            if (!greeting || !greeting->starts_with("200 ")) failures[i] += "greeting;";
            if (client.Command("GROUP alt.test") != "211 3 3 5 alt.test") failures[i] += "group;";
            client.Command("XHDR Subject 3-5");
            if (client.ReadBlock().value_or(Lines{}).size() != 3) failures[i] += "xhdr;";
            client.Command("BODY 3");
            // Article 3's body is five lines.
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
        // Connection ids are given from 1 in order of connection.
        EXPECT_EQ(records[i].id, i + 1);
        EXPECT_FALSE(records[i].open);
        EXPECT_EQ(records[i].commands,
                  (Lines{"GROUP alt.test", "XHDR Subject 3-5", "BODY 3", "QUIT"}));
    }
}

TEST_F(NewsServerTest, ClientsBeyondTheLimitAreTurnedAway) {
    std::vector<std::unique_ptr<LineClient>> clients;
    // Fills every connection slot, each client getting the normal greeting.
    for (size_t i = 0; i < NewsServer::kMaxConnections; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(greeting_.starts_with("200 ")) << i;
    }
    LineClient extra(server_.port());
    // The client beyond the limit gets a 400 reply and is closed, and its record shows it closed.
    EXPECT_TRUE(extra.ReadToEnd().value_or("").starts_with("400 "));
    EXPECT_FALSE(server_.Connections().back().open);

    // Destroying the clients closes them; once all are closed a new client is served again.
    clients.clear();
    ASSERT_TRUE(server_.WaitForAllClosed(kBound));
    auto client = Connect();
    EXPECT_TRUE(greeting_.starts_with("200 "));
}

TEST_F(NewsServerTest, ArticlesAddedWhileRunningAreServed) {
    auto client = Connect();
    EXPECT_EQ(client->Command("GROUP alt.test"), "211 3 3 5 alt.test");
    gw::postenc::Spool writer(spool_);
    // AddArticle returns the new article's number: 6 after alt.test's 5, and 1 in a new group. The
    // running server sees both without a restart.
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
    // 13 bytes is "line one\r\n" (10) plus "..d" (3), the same cut for BODY by id and by number.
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

// Adds article 6 to alt.test with a 40000-byte header before Subject.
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
        // Both headers are found, the one after the filler included.
        EXPECT_EQ(client->ReadBlock(), (Lines{"6 " + value})) << header;
    }
    EXPECT_TRUE(client->Command("ARTICLE 6").starts_with("220 6 "));
    EXPECT_EQ(client->ReadBlock(),
              (Lines{"X-Filler: " + filler, "Subject: After filler", "", "first", "", "last"}));
}

// Stop is called twice; Start again keeps the records, and the second connection gets id 2. Start
// on a running server throws std::logic_error.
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

// Both servers use the same directory; the second asks for the port the first already holds.
TEST(NewsServerStart, ReportsAPortInUse) {
    gw::test::TempDir dir;
    NewsServer first(dir.path());
    first.Start();
    NewsServer second(dir.path());
    // Start with an explicit port throws std::runtime_error when that port is taken.
    EXPECT_THROW(second.Start(first.port()), std::runtime_error);
}

}  // namespace
}  // namespace gw::testnews
