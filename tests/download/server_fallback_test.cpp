// Several news servers as one pool for NZB downloads: each article from the first server that
// has it (main level first), servers that cannot be reached passed over and said once per run,
// and no server holding more connections than its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "download/server_pool.h"
#include "engine/engine.h"
#include "loopback_socket.h"
#include "several_servers_fixture.h"

namespace gw::test {
namespace {

class ServerFallback : public SeveralServers {};

// Two main servers and a backup, each missing other articles: every article comes from the
// first server in order that has it, and no server is asked twice for one article. An article
// none of them has is missing only after all three were asked.
TEST_F(ServerFallback, EachArticleComesFromTheFirstServerThatHasIt) {
    std::vector<PostedFile> files = {
        {"one.bin", EngineHarness::Bytes(60000, 11), 6},
        {"two.bin", EngineHarness::Bytes(45000, 12), 5},
        {"holed.bin", EngineHarness::Bytes(20000, 13), 2},
    };
    const std::string nzb = PostNzb("pool.nzb", files);
    testnews::NewsServer& first = h.server();
    testnews::NewsServer& second = AddNewsServer({.level = 0});
    testnews::NewsServer& backup = AddNewsServer({.level = 1});
    const auto id = [&files](size_t file, size_t part) { return files[file].ids[part]; };
    const std::set<std::string> notOnFirst = {id(0, 1), id(0, 2), id(1, 0), id(1, 4), id(2, 1)};
    const std::set<std::string> notOnSecond = {id(0, 2), id(1, 4), id(1, 2), id(2, 1)};
    const std::set<std::string> notOnBackup = {id(0, 0), id(2, 1)};
    for (const auto& [server, ids] :
         {std::pair{&first, notOnFirst}, {&second, notOnSecond}, {&backup, notOnBackup}}) {
        for (const std::string& missing : ids) server->MissingMessageId("<" + missing + ">");
    }

    const NzbJobStatus job = Download(nzb);

    EXPECT_EQ(job.state, NzbJobState::kDamaged);
    EXPECT_EQ(job.missingArticles, 1u);  // holed.bin's second part is on no server
    for (const PostedFile& file : {files[0], files[1]}) {
        EXPECT_TRUE(ReadFile(fs::path(job.directory) / file.name) == file.bytes) << file.name;
    }
    std::map<std::string, int> expectFirst;
    std::map<std::string, int> expectSecond;
    std::map<std::string, int> expectBackup;
    for (const PostedFile& file : files) {
        for (const std::string& each : file.ids) {
            expectFirst[each] = 1;
            if (notOnFirst.contains(each)) expectSecond[each] = 1;
            if (notOnFirst.contains(each) && notOnSecond.contains(each)) expectBackup[each] = 1;
        }
    }
    EXPECT_EQ(BodiesAskedOf(first), expectFirst);
    EXPECT_EQ(BodiesAskedOf(second), expectSecond);
    EXPECT_EQ(BodiesAskedOf(backup), expectBackup);
    EXPECT_EQ(DE_BackupArticles(), 2u);  // one.bin part 3 and two.bin part 5
    // The detail log names the server of each article not from the first one.
    std::set<std::string> servedElsewhere;
    for (const std::string& line : h.events().Lines("detail ")) {
        if (line.ends_with(" -> served by 127.0.0.1")) servedElsewhere.insert(line);
    }
    std::set<std::string> expectServed;
    for (const auto& [each, asked] : expectSecond) {
        if (each != id(2, 1))
            expectServed.insert("detail BODY <" + each + "> -> served by 127.0.0.1");
    }
    EXPECT_EQ(servedElsewhere, expectServed);

    const std::vector<std::string> sources = h.ErrorTexts(kNzbArticleSources);
    EXPECT_EQ(
        std::set<std::string>(sources.begin(), sources.end()),
        (std::set<std::string>{"one.bin: articles from 127.0.0.1 4, 127.0.0.1 1, 127.0.0.1 1",
                               "two.bin: articles from 127.0.0.1 3, 127.0.0.1 1, 127.0.0.1 1"}));
    const std::vector<std::string> damaged = h.ErrorTexts(kErrorNzbFile);
    EXPECT_NE(std::find(damaged.begin(), damaged.end(), "holed.bin - 1 of 2 articles missing"),
              damaged.end());
}

// Servers that refuse the connection, say nothing, or refuse the login are each said once in a
// run, whatever the number of articles and workers; the backup carries the job.
TEST_F(ServerFallback, FailingServersAreSaidOncePerRunAndTheOthersCarryTheJob) {
    std::vector<PostedFile> files;
    for (uint32_t index = 0; index < 8; ++index) {
        files.push_back(
            {"file" + std::to_string(index) + ".bin", EngineHarness::Bytes(9000, 20 + index), 3});
    }
    const std::string nzb = PostNzb("failing.nzb", files);
    SetFirst({.level = 1});
    const LoopbackSocket refusing(LoopbackSocket::Kind::kRefusing);
    const LoopbackSocket silent(LoopbackSocket::Kind::kSilent);
    AddListed(refusing.port(), {.level = 0});
    AddListed(silent.port(), {.level = 0});
    testnews::NewsServer& locked =
        AddNewsServer({.level = 0, .user = "reader", .password = "wrong"});
    locked.RequireAccount("reader", "right");
    DE_SetReadTimeout(1);

    const std::string rest = "); its articles are asked of the other servers until the next run";
    std::vector<std::string> once = {
        "127.0.0.1: cannot be reached (it refused the connection" + rest,
        "127.0.0.1: cannot be reached (it refused the login" + rest,
        "127.0.0.1: cannot be reached (it sent no greeting or a refusal" + rest,
    };
    const auto said = [this] {
        std::vector<std::string> down = h.ErrorTexts(kErrorServerDown);
        std::sort(down.begin(), down.end());
        return down;
    };

    const NzbJobStatus job = Download(nzb);
    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(fs::path(job.directory) / file.name) == file.bytes) << file.name;
    }
    EXPECT_EQ(said(), once);
    EXPECT_EQ(h.ErrorTexts(kErrorLogin).size(), 1u);
    EXPECT_EQ(h.ErrorTexts(kErrorConnect).size(), 0u);

    // The next run tries them again, and says so once more.
    ASSERT_TRUE(queue_->Remove(job.id));
    Download(nzb);
    std::vector<std::string> twice;
    for (const std::string& text : once) twice.insert(twice.end(), 2, text);
    EXPECT_EQ(said(), twice);
    EXPECT_EQ(h.ErrorTexts(kErrorLogin).size(), 2u);
    DE_SetReadTimeout(kDefaultReadTimeoutSeconds);
}

// With limits of 2 and 4 connections, the six workers never hold more at once, counted by the
// servers themselves; the main server's missing articles keep the backup busy too.
TEST_F(ServerFallback, NoServerEverHoldsMoreConnectionsThanItsLimit) {
    std::vector<PostedFile> files;
    for (uint32_t index = 0; index < 18; ++index) {
        files.push_back({"limited" + std::to_string(index) + ".bin",
                         EngineHarness::Bytes(8000, 40 + index), 4});
    }
    const std::string nzb = PostNzb("limited.nzb", files);
    SetFirst({.level = 0, .connections = 2});
    testnews::NewsServer& backup = AddNewsServer({.level = 1, .connections = 4});
    for (size_t index = 0; index < files.size(); ++index) {
        h.server().MissingMessageId("<" + files[index].ids[index % 4] + ">");
    }
    DE_SetMaxThreads(kWorkers);

    const NzbJobStatus job = Download(nzb);

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(fs::path(job.directory) / file.name) == file.bytes) << file.name;
    }
    EXPECT_EQ(h.server().PeakOpenConnections(), 2u);
    EXPECT_GE(backup.PeakOpenConnections(), 1u);
    EXPECT_LE(backup.PeakOpenConnections(), 4u);
    EXPECT_EQ(DE_BackupArticles(), files.size());
}

// A transfer cut again and again is tried the set number of times more, then the next server
// is asked; an article that comes damaged is asked once more of the same server first.
TEST_F(ServerFallback, CutAndDamagedArticlesAreRetriedThenAskedOfTheNextServer) {
    std::vector<PostedFile> files = {{"retried.bin", EngineHarness::Bytes(40000, 60), 4}};
    const std::string nzb = PostNzb("retried.nzb", files);
    // The damaged server serves a copy of the spool in which the third article's text is
    // spoilt; its CRC no longer matches.
    const fs::path spoilt = h.dir() / "spoilt-spool";
    fs::copy(h.spool().root(), spoilt, fs::copy_options::recursive);
    const fs::path article = spoilt / kGroup / std::to_string(files[0].numbers[2]);
    std::string text = ReadFile(article);
    const size_t body = text.find("\n=ypart");
    ASSERT_NE(body, std::string::npos);
    const size_t line = text.find('\n', body + 1) + 1;
    text[line + 10] = static_cast<char>(text[line + 10] == 'A' ? 'B' : 'A');
    std::ofstream(article, std::ios::binary | std::ios::trunc) << text;

    SetFirst({.level = 0});
    testnews::NewsServer& damaging = AddNewsServer({.level = 1}, spoilt);
    testnews::NewsServer& last = AddNewsServer({.level = 2});
    h.server().CutArticleAfter(kGroup, files[0].numbers[1], 1000);
    h.server().MissingMessageId("<" + files[0].ids[2] + ">");
    damaging.MissingMessageId("<" + files[0].ids[1] + ">");
    DE_SetTransferRetries(2);

    const NzbJobStatus job = Download(nzb);
    DE_SetTransferRetries(kDefaultTransferRetries);

    EXPECT_EQ(job.state, NzbJobState::kCompleted);
    EXPECT_TRUE(ReadFile(fs::path(job.directory) / "retried.bin") == files[0].bytes);
    const std::string& cut = files[0].ids[1];
    const std::string& spoiltId = files[0].ids[2];
    // Cut three times on the first server, which is then passed over for the rest of the run.
    EXPECT_EQ(BodiesAskedOf(h.server()),
              (std::map<std::string, int>{{files[0].ids[0], 1}, {cut, 3}}));
    EXPECT_EQ(BodiesAskedOf(damaging),
              (std::map<std::string, int>{{cut, 1}, {spoiltId, 2}, {files[0].ids[3], 1}}));
    EXPECT_EQ(BodiesAskedOf(last), (std::map<std::string, int>{{cut, 1}, {spoiltId, 1}}));
    EXPECT_EQ(h.ErrorTexts(kErrorServerDown),
              (std::vector<std::string>{"127.0.0.1: cannot be reached (its transfers were cut 3 "
                                        "times in a row); its articles are asked of the other "
                                        "servers until the next run"}));
    EXPECT_TRUE(h.ErrorTexts(kErrorNzbFile).empty());
}

// A scanned post is fetched by number from the server that was scanned; a part gone from it
// since the scan, the first one too, comes from the backup by the Message-ID the scan listed.
// The backup itself is not scanned.
TEST_F(ServerFallback, ScannedPartsGoneFromTheirServerComeFromTheBackup) {
    std::vector<PostedFile> files = {
        {"middle.bin", EngineHarness::Bytes(30000, 70), 3},
        {"first.bin", EngineHarness::Bytes(20000, 71), 2},
    };
    PostNzb("scanned.nzb", files, {}, false);
    testnews::NewsServer& backup = AddNewsServer({.level = 1});
    h.server().MissingArticle(kGroup, files[0].numbers[1]);
    h.server().MissingArticle(kGroup, files[1].numbers[0]);

    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

    for (const PostedFile& file : files) {
        EXPECT_TRUE(ReadFile(h.GroupDirectory(kGroup) / file.name) == file.bytes) << file.name;
    }
    std::vector<std::string> scan;
    for (const auto& connection : h.server().Connections()) {
        for (const std::string& command : connection.commands) {
            if (command.starts_with("XHDR")) scan.push_back(command);
        }
    }
    EXPECT_EQ(scan, (std::vector<std::string>{"XHDR Message-ID 1-5", "XHDR Subject 1-5"}));
    std::vector<std::string> fromBackup;
    for (const auto& connection : backup.Connections()) {
        fromBackup.insert(fromBackup.end(), connection.commands.begin() + 1,
                          connection.commands.end());
    }
    std::sort(fromBackup.begin(), fromBackup.end());
    EXPECT_EQ(fromBackup, (std::vector<std::string>{"ARTICLE <" + files[1].ids[0] + ">",
                                                    "BODY <" + files[0].ids[1] + ">"}));
    EXPECT_EQ(DE_BackupArticles(), 2u);
    EXPECT_TRUE(h.ErrorTexts(kErrorMissingArticle).empty());
}

}  // namespace
}  // namespace gw::test
