// gleanwire --headless end to end, as a child process: a whole run against the test news server
// and the exit codes for runs that cannot start.
#include <sys/stat.h>

#include <functional>

#include "app_run_fixture.h"
#include "child_process.h"
#include "nzb/nzb_queue.h"
#include "nzb_test_file.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {
namespace {

constexpr std::chrono::seconds kProgramBound{60};

ProgramResult RunGleanwire(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{GLEANWIRE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, kProgramBound);
}

class Headless : public AppRun {
  protected:
    struct NzbPost {
        std::string name;
        std::string bytes;
        int parts;
    };

    // yEnc posts of the files, each under its name and part counter as subject, and the NZB file
    // at `path` that lists them.
    postenc::NzbContents PostNzb(const std::string& path, const std::vector<NzbPost>& posts) {
        postenc::PostOptions options;
        options.group = kGroup;
        postenc::NzbContents nzb;
        for (const NzbPost& post : posts) {
            std::vector<uint64_t> numbers;
            nzb.files.push_back(postenc::AddPostToSpool(
                spool_, kGroup, postenc::YencPost({post.name, post.bytes}, post.parts, options),
                1700000000, {}, numbers));
        }
        postenc::WriteNzbFile(path, nzb);
        return nzb;
    }
};

TEST_F(Headless, RunsOnceAndLeavesTheFiles) {
    const std::string bytes = Bytes(30000, 81);
    PostUuencoded("headless.bin", bytes, 3);
    SetDword(kModeKey, "AUTOSTOP", 0);  // the headless run ends by itself all the same

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "headless.bin") == bytes);
    EXPECT_NE(result.out.find("Server: 127.0.0.1\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Group: alt.binaries.test\n"), std::string::npos);
    EXPECT_NE(result.out.find("headless.bin "), std::string::npos);
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "plain lines, not a bar";
    EXPECT_NE(result.out.find("Stopping Download Engine\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("cache.old")) << "closed and purged on the way out";
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A server that wants a login, and a credential file the program cannot use: the run says once,
// in the status log and on standard error, which password could not be read, where and why.
TEST_F(Headless, ACredentialFileThatCannotBeReadIsNamedWithItsReason) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);  // the file store, never a keyring
    server_.RequireAccount("reader", "pw");
    SetText("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\127.0.0.1", "Userid", "reader");
    const std::string file = CredentialFileLocation();
    ASSERT_TRUE(Credentials()->Store(ServerCredential("127.0.0.1"), "pw"));
    const std::string sound = ReadFile(file);
    struct Case {
        const char* label;
        std::function<void()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"damaged", [&] { WriteFile(file, sound + "not an entry\n"); },
         "it is damaged: line 2 is not a name, a tab and hex digits"},
        {"a directory in its place",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         "it is a directory, not a file"},
        {"mode 0644", [&] { ::chmod(file.c_str(), 0644); },
         "it may be read by others (mode 0644); allow its owner only: chmod 600 " + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(file);
        WriteFile(file, sound);
        ::chmod(file.c_str(), 0600);
        c.spoil();

        const ProgramResult result = RunGleanwire({"--headless"});

        const std::string notice =
            "Could not read the password for 127.0.0.1 from " + file + ": " + c.reason + "\n";
        EXPECT_EQ(Occurrences(result.err, "gleanwire: " + notice), 1u) << result.err;
        EXPECT_EQ(Occurrences(result.out, notice), 1u) << result.out;
    }

    std::filesystem::remove_all(file);
    WriteFile(file, sound);
    ::chmod(file.c_str(), 0600);
    PostUuencoded("login.bin", Bytes(5000, 83), 1);
    const ProgramResult result = RunGleanwire({"--headless"});
    EXPECT_EQ(result.err.find("Could not"), std::string::npos) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "login.bin") == Bytes(5000, 83)) << result.out;
}

TEST_F(Headless, WorkingFilesThatCannotBeOpenedAreToldOnceEach) {
    const std::string bytes = Bytes(9000, 83);
    PostUuencoded("unlogged.bin", bytes, 2);
    for (const char* file : {"cache", "sigfile.dat", "HEADERS.LOG"}) {
        std::filesystem::create_directory(file);
    }

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "unlogged.bin") == bytes);
    for (const char* told :
         {"Records cache ./cache cannot be opened: Is a directory; records are kept for this run "
          "only\n",
          "Signature file ./sigfile.dat cannot be opened: Is a directory; signatures are kept for "
          "this run only\n",
          "Header log ./HEADERS.LOG cannot be opened: Is a directory; header lines are not logged "
          "in this run\n"}) {
        EXPECT_EQ(Occurrences(result.out, told), 1u) << told << result.out;
    }
    // The way out cannot purge a directory either, and says so where a script sees it.
    EXPECT_NE(result.err.find("Database Purge: Records cache ./cache cannot be purged: ./cache: Is "
                              "a directory; the cache is left as it was\n"),
              std::string::npos)
        << result.err;
}

// Subjects, file names and replies hold whatever a poster or a server put there: no control
// character of theirs reaches the terminal (an OSC sequence retitles it, CSI 2J clears it),
// while UTF-8 text stays as it was sent.
TEST_F(Headless, ControlCharactersFromServersNeverReachTheOutput) {
    postenc::PostOptions options;
    options.group = kGroup;
    options.title = "\x1b]0;owned\x07\x1b[2J \xd0\x9b\x9b";  // OSC, CSI 2J, "Л", an 8-bit CSI
    std::vector<postenc::Article> post = postenc::UuencodedPost({"esc\x9b"
                                                                 "2j.bin",
                                                                 Bytes(3000, 83)},
                                                                1, options);
    for (postenc::Header& header : post[0].headers) {
        if (header.name == "Message-ID") header.value = "<\x1b]0;reply\x07@example.invalid>";
    }
    postenc::AddToSpool(spool_, kGroup, post);
    SetDword(kModeKey, "DETAIL", 1);  // the server's replies go to the status log

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(GroupDirectory() / "esc\x9b"
                                                           "2j.bin"));
    for (size_t at = 0; at < result.out.size(); ++at) {
        const auto c = static_cast<unsigned char>(result.out[at]);
        const bool utf8_letter = at > 0 && static_cast<unsigned char>(result.out[at - 1]) == 0xd0;
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f && (c < 0x80 || c > 0x9f || utf8_letter)))
            << "byte " << static_cast<int>(c) << " at " << at << " of\n"
            << result.out;
    }
    EXPECT_NE(result.out.find("Accept: _]0;OWNED__[2J \xd0\x9b_ (1/1)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("220 1 <_]0;reply_@example.invalid> article\n"), std::string::npos);
    EXPECT_NE(result.out.find("File: esc_2j.bin "), std::string::npos);
}

// The window comes from a module that the program loads only for it.
TEST_F(Headless, TheWindowLoadsItsModuleAndRunsOnceWithAutoStartAndAutoStop) {
    const std::string bytes = Bytes(20000, 82);
    PostUuencoded("window.bin", bytes, 2);
    SetDword(kModeKey, "AUTOSTART", 1);
    SetDword(kModeKey, "AUTOSTOP", 1);
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");

    const ProgramResult result = RunGleanwire({});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(GroupDirectory() / "window.bin") == bytes);
}

TEST_F(AppTest, HeadlessWithoutServerOrGroupSaysSoAndFails) {
    const ProgramResult result = RunGleanwire({"--headless"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(" Need at Least one Server in INI file "), std::string::npos);
    EXPECT_NE(result.err.find("no news server or no newsgroup is configured"), std::string::npos);
}

// A cron job must end: with no worker allowed the run could only wait.
TEST_F(Headless, NoWorkerAllowedSaysSoAndFailsAtOnce) {
    PostUuencoded("never.bin", Bytes(2000, 83), 1);
    SetDword(kModeKey, "THREADS", 0);

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("THREADS is 0"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(GroupDirectory() / "never.bin"));
}

TEST_F(AppTest, UnreadableSettingsAndBadUsageHaveTheirOwnCodes) {
    for (const std::string& notARegistry : {std::string(4096, 'x'), std::string()}) {
        WriteFile(registry_, notARegistry);
        const ProgramResult unreadable = RunGleanwire({"--headless"});
        EXPECT_EQ(unreadable.status, 3);
        EXPECT_NE(unreadable.err.find("cannot read the settings"), std::string::npos);
        EXPECT_EQ(ReadFile(registry_), notARegistry) << "never changed";
    }

    EXPECT_EQ(RunGleanwire({"--frobnicate"}).status, 2);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    const ProgramResult window = RunGleanwire({});
    EXPECT_EQ(window.status, 4);
    EXPECT_NE(window.err.find("use --headless"), std::string::npos);
}

// --nzb belongs after --headless and needs a file; anything else is bad usage and runs nothing.
TEST_F(AppTest, NzbOutsideItsPlaceIsBadUsage) {
    WriteFile("a.nzb", NzbDocument("a", {1}));
    const std::vector<std::string> cases[] = {
        {"--nzb", "a.nzb"},
        {"--headless", "--nzb"},
        {"--nzb"},
        {"--nzb", "a.nzb", "--headless"},
        {"--headless", "a.nzb"},
        {"--version", "--nzb", "a.nzb"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const ProgramResult result = RunGleanwire(arguments);
        EXPECT_EQ(result.status, 2) << arguments.size();
        EXPECT_NE(result.err.find("Usage: gleanwire [--headless [--nzb FILE...]]"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(kNzbQueueFile)) << "nothing ran";
    const ProgramResult help = RunGleanwire({"--help"});
    EXPECT_NE(help.out.find("\n    --nzb FILE...  "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(" 5 (--nzb) "), std::string::npos) << help.out;
}

// A malformed NZB file is said with its line and queues nothing, and the run goes on with the
// others; no group is needed, and subscribed groups are scanned as well. Not every job completed
// here (no server holds these articles), and the exit status says so.
TEST_F(Headless, NzbFilesAreQueuedWithoutAGroupAndAMalformedOneIsSaid) {
    WriteFile("broken.nzb", kMalformedNzb);
    WriteFile("unknown.nzb", NzbDocument("unknown", {2, 1}));
    std::filesystem::remove("Groups.dat");

    const ProgramResult nzbOnly =
        RunGleanwire({"--headless", "--nzb", "broken.nzb", "unknown.nzb"});

    EXPECT_EQ(nzbOnly.status, 5) << nzbOnly.err;
    EXPECT_NE(nzbOnly.err.find("gleanwire: broken.nzb: line 4: mismatched tag\n"),
              std::string::npos)
        << nzbOnly.err;
    EXPECT_EQ(nzbOnly.err.find("Group"), std::string::npos) << nzbOnly.err;
    EXPECT_TRUE(std::filesystem::is_directory("DOWNLOAD/unknown"));
    EXPECT_FALSE(std::filesystem::exists("DOWNLOAD/broken"));
    {
        auto queue = NzbQueue::Open(kNzbQueueFile);
        ASSERT_TRUE(queue);
        const std::vector<NzbJobStatus> jobs = queue.value()->Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].name, "unknown");
        EXPECT_EQ(jobs[0].files, 2u);
    }

    // Every file refused: with no group there is nothing to run.
    const ProgramResult refused = RunGleanwire({"--headless", "--nzb", "broken.nzb"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("broken.nzb: line 4: mismatched tag"), std::string::npos);

    WriteFile("Groups.dat", std::string(kGroup) + "\n");
    const std::string bytes = Bytes(8000, 84);
    PostUuencoded("scanned.bin", bytes, 2);
    const ProgramResult withGroup = RunGleanwire({"--headless", "--nzb", "broken.nzb"});
    EXPECT_EQ(withGroup.status, 5);
    EXPECT_TRUE(ReadFile(GroupDirectory() / "scanned.bin") == bytes) << withGroup.out;
}

// Every file of the NZB completes: the exit status says so, and the progress line named the job.
TEST_F(Headless, AnNzbWhoseFilesAllCompleteEndsWithZero) {
    std::filesystem::remove("Groups.dat");
    const std::string bytes = Bytes(40000, 85);
    postenc::PostOptions options;
    options.group = kGroup;
    std::vector<postenc::Article> articles = postenc::YencPost({"whole.bin", bytes}, 4, options);
    postenc::ObfuscateSubjects(articles);
    std::vector<uint64_t> numbers;
    postenc::NzbContents nzb;
    nzb.files.push_back(postenc::AddPostToSpool(spool_, kGroup, articles, 1700000000, {}, numbers));
    postenc::WriteNzbFile("whole.nzb", nzb);

    const ProgramResult result = RunGleanwire({"--headless", "--nzb", "whole.nzb"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile("DOWNLOAD/whole/whole.bin") == bytes) << result.out;
}

// With a backup server, an article the main server lacks comes from the backup; the status
// log says where the file's articles came from, and the closing line counts the backup's.
TEST_F(Headless, AnArticleTheMainServerLacksComesFromTheBackupAndIsCounted) {
    std::filesystem::remove("Groups.dat");
    const std::string bytes = Bytes(40000, 86);
    const postenc::NzbContents nzb = PostNzb("pair.nzb", {{"pair.bin", bytes, 4}});
    server_.MissingMessageId("<" + nzb.files[0].segments[2].message_id + ">");
    testnews::NewsServer backup(dir_ / "spool");
    backup.Start();
    const std::string list = std::string("127.0.0.1") + '\0' + "localhost" + '\0' + '\0';
    RegConfig(kServersKey, HKEY_LOCAL_MACHINE, 1)
        .MultiString("Servers", list.data(), static_cast<int>(list.size()));
    SetDword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\localhost", "Port", backup.port());
    SetDword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\localhost", "Level", 1);

    const ProgramResult result = RunGleanwire({"--headless", "--nzb", "pair.nzb"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile("DOWNLOAD/pair/pair.bin") == bytes) << result.out;
    EXPECT_NE(result.out.find("pair.bin: articles from 127.0.0.1 3, localhost 1\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" bytes decoded, 1 articles from backup servers\n"),
              std::string::npos)
        << result.out;
}

// One worker takes the files in queue order. The first job's second archive volume lost two
// articles, one more than its PAR2 volume repairs: the job pauses there, keeping what it fetched,
// the second job is fetched whole, and the closing lines say which job was paused and why.
TEST_F(Headless, AHopelessNzbJobPausesKeepingWhatItFetchedAndTheNextJobIsFetched) {
    std::filesystem::remove("Groups.dat");
    SetDword(kModeKey, "THREADS", 1);
    const std::vector<NzbPost> set = {{"set.part1.rar", Bytes(30000, 91), 3},
                                      {"set.part2.rar", Bytes(40000, 92), 4},
                                      {"set.vol0+1.par2", Bytes(5000, 93), 1}};
    const postenc::NzbContents setNzb = PostNzb("set.nzb", set);
    const std::vector<postenc::NzbSegmentEntry>& part2 = setNzb.files[1].segments;
    for (size_t lost : {1, 2}) server_.MissingMessageId("<" + part2[lost].message_id + ">");
    const std::string other = Bytes(20000, 94);
    PostNzb("other.nzb", {{"other.bin", other, 2}});

    const ProgramResult result = RunGleanwire({"--headless", "--nzb", "set.nzb", "other.nzb"});

    EXPECT_EQ(result.status, 5) << result.err;
    const std::string reason = "Paused: 2 articles missing, 1 recovery blocks available";
    EXPECT_NE(result.out.find(" bytes decoded\nNZB job set " + reason + "\n"), std::string::npos)
        << result.out;
    EXPECT_TRUE(ReadFile("DOWNLOAD/other/other.bin") == other);
    EXPECT_TRUE(ReadFile("DOWNLOAD/set/set.part1.rar") == set[0].bytes);
    EXPECT_FALSE(std::filesystem::exists("DOWNLOAD/set/set.part2.rar"));
    EXPECT_TRUE(std::filesystem::exists(NzbTemporaryPath("DOWNLOAD/set", 1)));

    auto queue = NzbQueue::Open(kNzbQueueFile);
    ASSERT_TRUE(queue);
    const std::vector<NzbJobStatus> jobs = queue.value()->Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(NzbJobStatusText(jobs[0]), reason);
    EXPECT_EQ(jobs[1].state, NzbJobState::kCompleted);
    // Resumed, the second archive volume goes on with its last article; its first is kept.
    ASSERT_TRUE(queue.value()->Resume(jobs[0].id));
    const std::unique_ptr<PostJob> post = queue.value()->NextPost();
    ASSERT_TRUE(post && post->nzbFile);
    EXPECT_EQ(post->subject, setNzb.files[1].subject);
    EXPECT_EQ(post->nzbFile->doneBefore, 1u);
    EXPECT_EQ(post->nzbFile->missingBefore, 2u);
    ASSERT_EQ(post->nzbFile->articles.size(), 1u);
    EXPECT_EQ(post->nzbFile->articles[0].messageId, part2[3].message_id);
}

}  // namespace
}  // namespace gw::test
