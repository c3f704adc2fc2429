// Article requests sent ahead of their replies, against a test news server that waits before
// each reply as a far one does: the replies still come byte-exact and in order, a fault on one
// request costs only that request, a server that cannot take requests sent ahead gets one at a
// time, and a depth of 1 asks exactly as the workers always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "several_servers_fixture.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;
using Connection = testnews::NewsServer::Connection;

// Long beside the time a worker takes to send a few command lines, so that commands sent
// together arrive well before the first of them is answered.
constexpr auto kFarServerDelay = 50ms;
constexpr int kArticles = 20;
constexpr size_t kArticleBytes = 20000;

// The most commands the connection had received and not yet begun to answer at any time.
size_t MostOutstanding(const Connection& connection) {
    size_t most = 0;
    const auto& timings = connection.timings;
    for (size_t answered = 0; answered < timings.size(); ++answered) {
        const size_t arrived = static_cast<size_t>(std::count_if(
            timings.begin(), timings.end(),
            [&](const auto& timing) { return timing.arrived <= timings[answered].reply_started; }));
        most = std::max(most, arrived - answered);
    }
    return most;
}

// Whether every command arrived only after the reply to the one before it had begun.
bool OneAtATime(const Connection& connection) {
    for (size_t k = 1; k < connection.timings.size(); ++k) {
        if (connection.timings[k].arrived < connection.timings[k - 1].reply_started) return false;
    }
    return true;
}

class Pipelining : public SeveralServers {
  protected:
    void SetUp() override { h.server().SetReplyDelay(kFarServerDelay); }

    // The connection on which the server was asked for bodies or articles by a worker.
    static std::vector<Connection> FetchingConnections(const testnews::NewsServer& server) {
        std::vector<Connection> found;
        for (const Connection& connection : server.Connections()) {
            if (std::any_of(connection.commands.begin(), connection.commands.end(),
                            [](const std::string& command) {
                                return command.starts_with("BODY") ||
                                       command.starts_with("ARTICLE");
                            })) {
                found.push_back(connection);
            }
        }
        return found;
    }

    // Bytes of every article in the spool, header lines included: more than the bodies that
    // fetching each of them once brings.
    uintmax_t SpoolBytes() {
        uintmax_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(h.spool().root())) {
            if (entry.is_regular_file()) total += entry.file_size();
        }
        return total;
    }

    std::vector<PostedFile> OneFile(uint32_t seed) {
        return {{"piped.bin", EngineHarness::Bytes(kArticles * kArticleBytes, seed), kArticles}};
    }
};

TEST_F(Pipelining, TwentyArticlesOfAnNzbFileComeByteExactWithRequestsSentAhead) {
    std::vector<PostedFile> files = OneFile(1);
    const std::string nzb = PostNzb("piped.nzb", files);

    const NzbJobStatus job = Download(nzb);

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    EXPECT_TRUE(ReadFile(fs::path(job.directory) / "piped.bin") == files[0].bytes);
    const std::vector<Connection> fetching = FetchingConnections(h.server());
    ASSERT_EQ(fetching.size(), 1u);
    const std::vector<std::string>& commands = fetching[0].commands;
    ASSERT_EQ(commands.size(), kArticles + 1u);
    EXPECT_EQ(commands[0], "MODE READER");
    EXPECT_TRUE(std::all_of(commands.begin() + 1, commands.end(), IsBody));
    // Proof of requests sent ahead: the second came before the first was answered; and never
    // more than the depth were waiting.
    EXPECT_LT(fetching[0].timings[2].arrived, fetching[0].timings[1].reply_started);
    EXPECT_GE(MostOutstanding(fetching[0]), 2u);
    EXPECT_LE(MostOutstanding(fetching[0]), kDefaultPipeline);
}

TEST_F(Pipelining, AScannedPostsPartsAreAskedAheadAfterItsFirstArticle) {
    const std::string bytes = EngineHarness::Bytes(kArticles * kArticleBytes, 2);
    h.PostUuencoded(kGroup, "scanned.bin", bytes, kArticles);
    Configure(0, {.pipeline = 4});

    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / "scanned.bin"), bytes);
    const std::vector<Connection> fetching = h.WorkerConnections();
    ASSERT_EQ(fetching.size(), 1u);
    const std::vector<std::string>& commands = fetching[0].commands;
    const auto first = std::find(commands.begin(), commands.end(), "ARTICLE 1 ");
    ASSERT_NE(first, commands.end());
    const size_t article = static_cast<size_t>(first - commands.begin());
    ASSERT_EQ(commands.size(), article + kArticles);
    for (int part = 2; part <= kArticles; ++part) {
        EXPECT_EQ(commands[article + static_cast<size_t>(part) - 1],
                  "BODY  " + std::to_string(part) + " ");
    }
    EXPECT_LT(fetching[0].timings[article + 2].arrived,
              fetching[0].timings[article + 1].reply_started);
    EXPECT_LE(MostOutstanding(fetching[0]), 4u);
}

// Once a file's articles are all asked for, the first articles of the worker's next file follow
// on the same connection, before the last reply of the file before has come.
TEST_F(Pipelining, TheNextFilesFirstArticlesAreAskedBeforeTheFileBeforeEnds) {
    // More than the depth: the last request of a file goes out one reply before its end.
    constexpr size_t kFileArticles = kDefaultPipeline + 2;
    std::vector<PostedFile> files;
    for (uint32_t index = 0; index < 3; ++index) {
        files.push_back({"small" + std::to_string(index) + ".bin",
                         EngineHarness::Bytes(kFileArticles * kArticleBytes, 10 + index),
                         kFileArticles});
    }
    const std::string nzb = PostNzb("small.nzb", files);
    DE_SetMaxThreads(1);

    const NzbJobStatus job = Download(nzb);
    DE_SetMaxThreads(kWorkers);

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(fs::path(job.directory) / file.name) == file.bytes) << file.name;
    }
    const std::vector<Connection> fetching = FetchingConnections(h.server());
    ASSERT_EQ(fetching.size(), 1u);
    const Connection& connection = fetching[0];
    std::vector<std::string> expected = {"MODE READER"};
    for (const PostedFile& file : files) {
        for (const std::string& id : file.ids) expected.push_back("BODY <" + id + ">");
    }
    EXPECT_EQ(connection.commands, expected);
    // After MODE READER, each file's commands in turn.
    for (const size_t first : {kFileArticles + 1, 2 * kFileArticles + 1}) {
        EXPECT_LT(connection.timings[first].arrived, connection.timings[first - 1].reply_started)
            << first;
    }
}

// A depth of 1 sends each request once the reply before it has begun, and the very commands
// the workers always sent.
TEST_F(Pipelining, ADepthOfOneAsksOneAtATimeAsAlways) {
    Configure(0, {.pipeline = 1});
    std::vector<PostedFile> files = {{"single.bin", EngineHarness::Bytes(60000, 3), 4}};
    const std::string nzb = PostNzb("single.nzb", files);
    const std::string scanned = EngineHarness::Bytes(30000, 4);
    h.PostUuencoded("alt.binaries.scanned", "scanned.bin", scanned, 3);

    const NzbJobStatus job = Download(nzb);
    ASSERT_NO_FATAL_FAILURE(h.Run({"alt.binaries.scanned"}));

    EXPECT_TRUE(ReadFile(fs::path(job.directory) / "single.bin") == files[0].bytes);
    EXPECT_EQ(ReadFile(h.GroupDirectory("alt.binaries.scanned") / "scanned.bin"), scanned);
    std::vector<std::string> expected = {"MODE READER"};
    for (const std::string& id : files[0].ids) expected.push_back("BODY <" + id + ">");
    expected.insert(expected.end(), {"MODE READER", "group alt.binaries.scanned", "ARTICLE 1 ",
                                     "BODY  2 ", "BODY  3 "});
    std::vector<std::string> asked;
    for (const Connection& connection : FetchingConnections(h.server())) {
        EXPECT_TRUE(OneAtATime(connection)) << connection.id;
        asked.insert(asked.end(), connection.commands.begin(), connection.commands.end());
    }
    EXPECT_EQ(asked, expected);
}

struct FaultCase {
    const char* name;
    // Set on the first server, which has every article; `numbers` are the file's articles.
    std::function<void(testnews::NewsServer&, const std::vector<uint64_t>& numbers,
                       const std::vector<std::string>& ids)>
        fault;
    const char* said = "";   // what the status log says of the first server, if anything
    bool terminate = false;  // the worker is told to stop mid-file; a second run finishes
};

class PipeliningFaults : public Pipelining, public ::testing::WithParamInterface<FaultCase> {};

// Whatever goes wrong while requests are outstanding, the file comes whole, from the first
// server or the backup, and no article is fetched twice: the bytes the workers received stay
// within half an article of the spool's (headers there, line ends and cut-off pieces here),
// which a second copy of any article would pass.
TEST_P(PipeliningFaults, LoseNoFileAndFetchNothingTwice) {
    std::vector<PostedFile> files = OneFile(5);
    const std::string nzb = PostNzb("faults.nzb", files);
    AddNewsServer({.level = 1});
    GetParam().fault(h.server(), files[0].numbers, files[0].ids);
    DE_SetTransferRetries(1);
    DE_SetReadTimeout(1);
    if (GetParam().terminate) h.OnFirstProgress([](int worker) { DE_TerminateDownload(worker); });
    const uint32_t before = DE_BytesReceived();

    NzbJobStatus job = Download(nzb);
    if (GetParam().terminate) {
        EXPECT_NE(job.state, NzbJobState::kCompleted);
        ASSERT_NO_FATAL_FAILURE(RunQueue());
        job = queue_->Jobs().front();
    }
    const uint32_t received = DE_BytesReceived() - before;
    DE_SetTransferRetries(kDefaultTransferRetries);
    DE_SetReadTimeout(kDefaultReadTimeoutSeconds);

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    EXPECT_TRUE(ReadFile(fs::path(job.directory) / "piped.bin") == files[0].bytes);
    EXPECT_LT(received, SpoolBytes() + kArticleBytes / 2);
    const std::vector<std::string> said = h.ErrorTexts(kServerPipelining);
    if (GetParam().said[0] == '\0') {
        EXPECT_TRUE(said.empty());
    } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(GetParam().said), std::string::npos) << said[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileRequestsAreOutstanding, PipeliningFaults,
    ::testing::Values(FaultCase{"MissingInTheMiddle",
                                [](testnews::NewsServer& server, const auto&, const auto& ids) {
                                    server.MissingMessageId("<" + ids[9] + ">");
                                }},
                      FaultCase{"CutAfterTheThirdReply",
                                [](testnews::NewsServer& server, const auto& numbers, const auto&) {
                                    server.CutArticleAfter(kGroup, numbers[3], 500);
                                }},
                      FaultCase{"StallAfterTheThirdReply",
                                [](testnews::NewsServer& server, const auto& numbers, const auto&) {
                                    server.StallArticleAfter(kGroup, numbers[3], 500);
                                }},
                      FaultCase{"Terminate", [](testnews::NewsServer&, const auto&, const auto&) {},
                                "", true},
                      FaultCase{"ClosesAfterTheFirst",
                                [](testnews::NewsServer& server, const auto&, const auto&) {
                                    server.CloseAfterFirstPipelined();
                                },
                                "closes the connection when requests are sent ahead"},
                      FaultCase{"AnswersOutOfOrder",
                                [](testnews::NewsServer& server, const auto&, const auto&) {
                                    server.AnswerPipelinedOutOfOrder();
                                },
                                "answers requests sent ahead out of order"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
