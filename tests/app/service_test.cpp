// The program as a service: the control server's backend over the real Application (an NZB job
// added through it downloads from the test news server into its category), the CONTROL
// settings, and gleanwire --serve, --show-api-key and --set-login as child processes.
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/control_secrets.h"
#include "app/control_settings.h"
#include "app/published_view.h"
#include "app/service_backend.h"
#include "app_run_fixture.h"
#include "child_process.h"
#include "control/password_hash.h"
#include "engine_api/process_engine.h"
#include "free_port.h"
#include "http_client.h"
#include "scoped_env.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using control::JobStage;

// This bound covers reading child output, RunProgram and WaitUntil calls against real --serve
// children.
constexpr std::chrono::seconds kProgramBound{60};
// Above the program's own bound on the way out.
constexpr std::chrono::seconds kExitBound = kExitWaitBound + std::chrono::seconds(15);

ChildProcess StartGleanwire(const std::vector<std::string>& arguments) {
    // argv[0] is the built program's path, followed by the given arguments.
    std::vector<std::string> argv{GLEANWIRE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ChildProcess(argv);
}

// Reads the child's output until a line holds `part`; false at its end or after the bound.
bool OutputReaches(ChildProcess& child, const std::string& part) {
    // The deadline is fixed once. Each read waits only for what is left of it, so many lines
    // cannot stretch the bound.
    const auto deadline = std::chrono::steady_clock::now() + kProgramBound;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> line =
            child.ReadOutputLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
        // No line means the output ended or the read timed out; either way the text was not seen.
        if (!line) return false;
        if (line->find(part) != std::string::npos) return true;
    }
    return false;
}

class Service : public AppRun {
  protected:
    Service() {
        // Without Groups.dat there are no groups to download, so runs fetch NZB jobs only.
        fs::remove("Groups.dat");  // NZB jobs only, as most services run
    }

    // The NZB document of a yEnc post of `bytes` in `parts` articles, put on the server.
    std::string PostedNzb(const std::string& name, const std::string& bytes, int parts) {
        postenc::PostOptions options;
        options.group = kGroup;
        std::vector<uint64_t> numbers;
        postenc::NzbContents nzb;
        // The post goes into the test server's spool under kGroup. The NZB built from it lists
        // that post's articles.
        nzb.files.push_back(postenc::AddPostToSpool(
            spool_, kGroup, postenc::YencPost({name, bytes}, parts, options), 1700000000, {},
            numbers));
        const fs::path path = dir_ / "made.nzb";
        postenc::WriteNzbFile(path, nzb);
        const std::string document = ReadFile(path);
        // The NZB is written to a file only to be read back; the file is removed so that only the
        // text is handed on.
        fs::remove(path);
        return document;
    }

    size_t BodiesAsked() const {
        size_t count = 0;
        for (const auto& connection : server_.Connections()) {
            for (const std::string& command : connection.commands) {
                // Every BODY command counts, over all connections the test server has seen. A
                // count above zero shows that a download is under way.
                if (command.starts_with("BODY ")) ++count;
            }
        }
        return count;
    }

    // The control server of --serve children listens on a free port of its own, and the key
    // comes from the file store, never a keyring.
    std::uint16_t UseControlPort() {
        // The child inherits this environment, and bus_ keeps the variable unset for the whole
        // fixture.
        bus_.emplace("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const std::uint16_t port = FreePort();
        // The port goes into the CONTROL settings, where the child reads it when it starts.
        SetDword(kControlKey, "Port", port);
        return port;
    }
    // The API key, once the child's control server says it listens; empty if it never does.
    std::string ServedKey(ChildProcess& serve) {
        // On failure the child's error output is added to the test failure. The empty key returned
        // lets callers stop with ASSERT_FALSE(key.empty()).
        if (!OutputReaches(serve, "Control server listening on 127.0.0.1:")) {
            ADD_FAILURE() << serve.errors();
            return {};
        }
        // The key is read from the same credential store the child wrote to.
        return Credentials()->Lookup(kApiKeyCredential).value_or("");
    }

  private:
    std::optional<ScopedEnv> bus_;
};

class Backend : public Service {
  protected:
    void StartBackend() {
        app_ = std::make_unique<Application>(view_, Credentials());
        // Groups are optional here because the fixture removed Groups.dat.
        app_->StartUp(GroupNeed::kOptional);
        // Settings are loaded with ControlDefault::kOn, as for --serve, so categories have their
        // defaults.
        backend_ = std::make_unique<ServiceBackend>(
            *app_, app_->publishedView(), LoadControlSettings(ControlDefault::kOn, app_->board()));
    }

    void TickUntilInHistory(std::int64_t id) {
        // Each tick also runs RateTick, which looks at the watched directory, and Publish, so
        // History reflects the latest state.
        TickUntil(*app_, [&] {
            app_->RateTick();
            backend_->Publish();
            for (const control::JobView& job : backend_->History()) {
                // The wait ends only when the job is in the history and the engine has stopped.
                // The engine thread is then joined.
                if (job.id == id) return !app_->running();
            }
            return false;
        });
        JoinEngineThread();
    }

    std::unique_ptr<Application> app_;
    std::unique_ptr<ServiceBackend> backend_;
};

TEST_F(Backend, AnAddedJobDownloadsIntoItsCategoryAndEndsInTheHistory) {
    const std::string bytes = Bytes(60000, 91);
    const std::string document = PostedNzb("episode.bin", bytes, 4);
    StartBackend();

    // AddNzb gives the job's id, or the reason it was refused as text.
    const Expected<std::int64_t, std::string> added = backend_->AddNzb("Show.nzb", document, "tv");
    ASSERT_TRUE(added) << added.error();
    const std::vector<control::JobView> queued = backend_->Queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, *added);
    EXPECT_EQ(queued[0].category, "tv");
    ASSERT_NO_FATAL_FAILURE(TickUntilInHistory(*added));

    EXPECT_TRUE(backend_->Queue().empty());
    const std::vector<control::JobView> history = backend_->History();
    ASSERT_EQ(history.size(), 1u);
    const control::JobView& job = history[0];
    EXPECT_EQ(job.stage, JobStage::kDone) << job.stageText;
    EXPECT_EQ(job.category, "tv");
    EXPECT_EQ(job.name, "Show");
    // The job's directory is absolute: DOWNLOAD, then the category, then the upload's name without
    // ".nzb".
    EXPECT_EQ(job.storage, (fs::current_path() / "DOWNLOAD" / "tv" / "Show").string());
    EXPECT_EQ(job.percent, 100);
    EXPECT_TRUE(job.failure.empty());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing 60,000 bytes twice.
    EXPECT_TRUE(ReadFile(fs::path(job.storage) / "episode.bin") == bytes);
    // The uploaded file moved on like a watched one.
    TickUntil(*app_, [] { return fs::exists("NZB/done/Show.nzb"); });

    const std::vector<control::Category> categories = backend_->Categories();
    // With no Categories stored there are four defaults (movies, tv, music, books), which puts tv
    // at index 1.
    ASSERT_EQ(categories.size(), 4u);
    EXPECT_EQ(categories[1].name, "tv");
    EXPECT_EQ(categories[1].directory, (fs::current_path() / "DOWNLOAD" / "tv").string());
}

// A name already taken in queued/ is never replaced; a category outside the list is refused
// before anything is stored.
TEST_F(Backend, UploadsKeepTheirOwnFilesAndUnknownCategoriesAreRefused) {
    SetText(kControlKey, "Categories", "tv");
    StartBackend();
    // With everything paused both jobs stay in the queue, so their files remain in queued/ to be
    // checked.
    backend_->PauseAll(true);  // the jobs stay queued
    const std::string document = PostedNzb("a.bin", Bytes(1000, 92), 1);

    const auto first = backend_->AddNzb("same.nzb", document, "");
    // An empty category and "*" both end up as "*", as the loop below shows.
    const auto second = backend_->AddNzb("same.nzb", document, "*");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(fs::exists("NZB/queued/same.nzb"));
    // The second upload with the same name gets " (2)" before ".nzb", so the first file is kept.
    EXPECT_TRUE(fs::exists("NZB/queued/same (2).nzb"));
    for (const control::JobView& job : backend_->Queue()) EXPECT_EQ(job.category, "*");

    for (const char* category : {"movies", "..", "tv/x", "../tv"}) {
        const auto refused = backend_->AddNzb("other.nzb", document, category);
        ASSERT_FALSE(refused) << category;
        // The names refused are one missing from the list and three that are paths or dot names.
        // Each gets the same message with its own name.
        EXPECT_EQ(refused.error(), std::string("there is no category \"") + category + "\"");
    }
    // A refused upload leaves no file in queued/ and no job, so the queue still holds two.
    EXPECT_FALSE(fs::exists("NZB/queued/other.nzb"));
    EXPECT_EQ(backend_->Queue().size(), 2u);
}

// The API's pause is one hold of the engine's, however often it is asked, and lets go once.
TEST_F(Backend, PauseAllHoldsTheWorkersOnceAndTheStatusSaysSo) {
    StartBackend();
    backend_->PauseAll(true);
    backend_->PauseAll(true);
    EXPECT_EQ(backend_->Status().state, "paused");
    // DE_DownloadPause returns the number of holds already in place. One means the two
    // PauseAll(true) calls added a single hold. The test's own hold is released again at once.
    EXPECT_EQ(DE_DownloadPause(), 1) << "one hold before this one";
    DE_DownloadResume();

    backend_->PauseAll(false);
    backend_->PauseAll(false);
    const control::StatusView status = backend_->Status();
    EXPECT_EQ(status.state, "idle");
    // After two PauseAll(false) calls no hold remains: the second call released nothing more.
    EXPECT_EQ(DE_DownloadPause(), 0);
    DE_DownloadResume();
    // There are six worker slots, numbered 0 to 5.
    ASSERT_EQ(status.workers.size(), 6u);
    EXPECT_EQ(status.workers[5].slot, 5);
    EXPECT_GT(status.freeDiskBytes, 0u);

    backend_->SetSpeedLimit(123456);
    EXPECT_EQ(backend_->Status().speedLimit, 123456u);
    backend_->SetSpeedLimit(0);
    // Slot 6 is past the last slot, and job 999 does not exist, so both calls are refused.
    EXPECT_FALSE(backend_->AbortWorker(6));
    EXPECT_FALSE(backend_->SteerJob(999, control::JobAction::kPause));
}

TEST_F(Backend, TheLogKeepsItsNewestLinesNumbered) {
    StartBackend();
    PublishedView& published = app_->publishedView();
    // 600 status lines are written, more than PublishedView keeps. One more line goes to the file
    // list, which LogLines does not return.
    for (int line = 1; line <= 600; ++line) published.AppendLine(kStatusLog, std::to_string(line));
    published.AppendLine(kFileList, "not the status log");

    const std::vector<control::LogLine> all = backend_->LogLines(0, 1000);
    ASSERT_EQ(all.size(), PublishedView::kKeptLogLines);
    EXPECT_EQ(all.back().text, "600");
    // LogLines gives lines numbered after the given number, at most the given count. Here that is
    // the newest two, 599 and 600.
    const std::vector<control::LogLine> newest = backend_->LogLines(all.front().number, 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].text, "599");
    EXPECT_EQ(newest[1].number, all.back().number);
    // Nothing is numbered after the newest line, so asking past it gives an empty result.
    EXPECT_TRUE(backend_->LogLines(all.back().number, 10).empty());
}

TEST(ControlCategories, BareDirectoryNamesOnly) {
    std::vector<std::string> refused;
    // Entries are trimmed of spaces and tabs, and empty ones are skipped. Paths and dot names go
    // to refused, in the order they appear.
    EXPECT_EQ(ParseCategories(" movies, tv ,,../x,a/b,.,..,music\t", &refused),
              (std::vector<std::string>{"movies", "tv", "music"}));
    EXPECT_EQ(refused, (std::vector<std::string>{"../x", "a/b", ".", ".."}));
}

TEST_F(Service, ControlSettingsTakeTheirDefaultsAndRefuseWhatIsOutOfRange) {
    EXPECT_FALSE(LoadControlSettings(ControlDefault::kOff, board_).enabled);
    const ControlSettings serve = LoadControlSettings(ControlDefault::kOn, board_);
    EXPECT_TRUE(serve.enabled);
    // Port 6790 and a 15-minute scan are the defaults when nothing is stored.
    EXPECT_EQ(serve.port, 6790);
    EXPECT_EQ(serve.categories, (std::vector<std::string>{"movies", "tv", "music", "books"}));
    EXPECT_EQ(serve.scanMinutes, 15u);
    SetDword(kControlKey, "Enabled", 0);
    EXPECT_FALSE(LoadControlSettings(ControlDefault::kOn, board_).enabled)
        << "a stored 0 holds for --serve too";
    // Loading stores no defaults: "Enabled", set by the test, is still the only value under the
    // key.
    EXPECT_TRUE(ValueNames(kControlKey) == std::vector<std::string>{"Enabled"}) << "none written";

    SetDword(kControlKey, "Enabled", 1);
    SetDword(kControlKey, "Port", 0);
    SetText(kControlKey, "Categories", "films, a/b");
    const ControlSettings window = LoadControlSettings(ControlDefault::kOff, board_);
    EXPECT_TRUE(window.enabled);
    // A stored port of 0 is replaced by the default 6790. Of "films, a/b" only films is kept.
    EXPECT_EQ(window.port, 6790);
    EXPECT_EQ(window.categories, std::vector<std::string>{"films"});
    board_.DrainInto(view_);
    // Loading says two things for these settings; only the category line is checked word for word.
    EXPECT_EQ(view_.lists[kStatusLog].size(), 2u);
    EXPECT_TRUE(
        view_.Logged(kStatusLog, "Category \"a/b\" left out: a category is one directory name"));
}

// The window's application runs the control server only when Enabled is 1.
TEST_F(Service, TheWindowRunsTheControlServerOnlyWhenEnabled) {
    const std::uint16_t port = FreePort();
    SetDword(kControlKey, "Port", port);
    {
        Application app(view_, Credentials());
        app.StartUp();
        board_.DrainInto(view_);
        app.Tick();
        // With Enabled unset the window does not listen, so the request throws.
        EXPECT_ANY_THROW(Get(port, "/api/v1/status")) << "nothing listens";
    }
    SetDword(kControlKey, "Enabled", 1);
    Application app(view_, Credentials());
    app.StartUp();
    app.Tick();
    EXPECT_TRUE(
        view_.Logged(kStatusLog, "Control server listening on 127.0.0.1:" + std::to_string(port)));
    const std::optional<std::string> key = Credentials()->Lookup(kApiKeyCredential);
    ASSERT_TRUE(key) << "made at the first start";
    // The request is written by hand with the API key in the X-Api-Key header.
    const HttpReply status =
        Exchange(port, "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Api-Key: " + *key +
                           "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(nlohmann::json::parse(status.body).value("state", ""), "idle");
}

std::vector<std::int64_t> QueuedIds() {
    std::vector<std::int64_t> ids;
    // The queue database is opened straight from disk, while no child is running. An empty list
    // means it could not be opened.
    auto queue = NzbQueue::Open(kNzbQueueFile);
    if (!queue) return ids;
    for (const NzbJobStatus& job : (*queue)->Jobs()) ids.push_back(job.id);
    return ids;
}

// SIGTERM in the middle of a slow download takes the way out of Close; the next --serve goes on
// with the same job and finishes it.
TEST_F(Service, SigtermEndsADownloadCleanlyAndTheNextServeFinishesIt) {
    const std::string bytes = Bytes(400000, 93);
    fs::create_directory("NZB");
    WriteFile("NZB/slow.nzb", PostedNzb("slow.bin", bytes, 8));
    // The file is dated an hour back so the first look takes it as settled. The 20,000 rate limit
    // keeps the download slow enough to be cut off by SIGTERM.
    fs::last_write_time("NZB/slow.nzb", fs::file_time_type::clock::now() - std::chrono::hours(1));
    server_.SetRateLimit(20000);

    {
        ChildProcess serve = StartGleanwire({"--serve"});
        ASSERT_TRUE(OutputReaches(serve, "Starting Download Engine")) << serve.errors();
        // Signalling only after a BODY request makes sure the download had started.
        ASSERT_TRUE(WaitUntil([&] { return BodiesAsked() > 0; }, kProgramBound));
        serve.Signal(SIGTERM);
        // Wait gives no status if the child is still running when kExitBound ends.
        const std::optional<int> status = serve.Wait(kExitBound);
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(*status, 0) << serve.errors();
        EXPECT_NE(serve.output().find("Stopping Download Engine"), std::string::npos);
        // Every line of the log starts with the time.
        EXPECT_TRUE(std::regex_search(serve.output(),
                                      std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")));
    }
    const std::vector<std::int64_t> ids = QueuedIds();
    ASSERT_EQ(ids.size(), 1u);
    // After the interrupted run the job is still queued and its file is not complete.
    EXPECT_FALSE(fs::exists("DOWNLOAD/slow/slow.bin"));

    server_.SetRateLimit(0);
    ChildProcess serve = StartGleanwire({"--serve"});
    EXPECT_TRUE(OutputReaches(serve, "NZB job slow Completed: moved to"))
        << serve.output() << serve.errors();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kExitBound), std::optional<int>(0));
    EXPECT_TRUE(ReadFile("DOWNLOAD/slow/slow.bin") == bytes);
    // The finished job has the same id as before the restart.
    EXPECT_EQ(QueuedIds(), ids);
}

TEST_F(Service, TheApiKeyIsMadeOnceAndTheLoginIsKeptAsAHash) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);  // the file store, never a keyring
    const ProgramResult first = RunProgram({GLEANWIRE_PATH, "--show-api-key"}, kProgramBound);
    const ProgramResult second = RunProgram({GLEANWIRE_PATH, "--show-api-key"}, kProgramBound);
    EXPECT_EQ(first.status, 0) << first.err;
    // The key is 32 lowercase hex digits. A second run prints the same key, so it is made only
    // once.
    EXPECT_TRUE(std::regex_match(first.out, std::regex("API key: [0-9a-f]{32}\n"))) << first.out;
    EXPECT_EQ(second.out, first.out);
    // substr(9, 32) skips "API key: ", which is nine characters, and keeps the key.
    EXPECT_EQ(Credentials()->Lookup(kApiKeyCredential), first.out.substr(9, 32));

    // The program's path is put in single quotes so the shell reads it as one word.
    const std::string setLogin = std::string("'") + GLEANWIRE_PATH + "' --set-login admin";
    const ProgramResult empty =
        RunProgram({"/bin/sh", "-c", "printf '\\n' | " + setLogin}, kProgramBound);
    // An empty password line makes --set-login exit with 2 and store no login.
    EXPECT_EQ(empty.status, 2);
    EXPECT_FALSE(Credentials()->Lookup(kLoginCredential));
    const ProgramResult set =
        RunProgram({"/bin/sh", "-c", "printf 'open sesame\\n' | " + setLogin}, kProgramBound);
    EXPECT_EQ(set.status, 0) << set.err;
    // The password typed in does not appear in the output.
    EXPECT_EQ(set.out.find("sesame"), std::string::npos);
    EXPECT_EQ(Text(kControlKey, "User"), "admin");
    const std::optional<std::string> hash = ControlLoginHash(*Credentials());
    ASSERT_TRUE(hash);
    EXPECT_TRUE(control::PasswordMatches("open sesame", *hash));
    // The hash is of the password without its trailing newline.
    EXPECT_FALSE(control::PasswordMatches("open sesame\n", *hash));
}

// The API over HTTP against a real --serve: an NZB uploaded with the key is downloaded into its
// category and shows up in the history.
TEST_F(Service, AnNzbUploadedOverHttpDownloadsAndShowsUpInTheHistory) {
    const std::uint16_t port = UseControlPort();
    const std::string bytes = Bytes(50000, 94);
    const std::string document = PostedNzb("film.bin", bytes, 3);
    ChildProcess serve = StartGleanwire({"--serve"});
    const std::string key = ServedKey(serve);
    ASSERT_FALSE(key.empty());
    const std::string keyHeader = "X-Api-Key: " + key + "\r\n";

    const std::string boundary = "gwboundary";
    // The multipart body has two parts: "category" set to movies, and "nzbfile" carrying the NZB
    // as Film.nzb.
    const std::string body =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nmovies\r\n" + "--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"nzbfile\"; filename=\"Film.nzb\"\r\n" +
        "Content-Type: application/x-nzb\r\n\r\n" + document + "\r\n--" + boundary + "--\r\n";
    const HttpReply added = Exchange(
        port, "POST /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n" + keyHeader +
                  "Connection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // An accepted upload answers 201 with the job's id in JSON.
    ASSERT_EQ(added.status, 201) << added.body;
    const std::int64_t id = nlohmann::json::parse(added.body).at("id").get<std::int64_t>();

    nlohmann::json done;
    const auto finished = [&] {
        const HttpReply history =
            Exchange(port, "GET /api/v1/history HTTP/1.1\r\nHost: 127.0.0.1\r\n" + keyHeader +
                               "Connection: close\r\n\r\n");
        if (history.status != 200) return false;
        const nlohmann::json jobs = nlohmann::json::parse(history.body).at("jobs");
        for (const nlohmann::json& job : jobs) {
            // done keeps the matching job between polls. The lambda returns true once the job has
            // appeared in the history.
            if (job.at("id") == id) done = job;
        }
        return !done.is_null();
    };
    // The history is polled every 200 ms until kProgramBound ends.
    EXPECT_TRUE(WaitUntil(finished, kProgramBound, std::chrono::milliseconds(200)))
        << serve.output();
    EXPECT_EQ(done.value("stage", ""), "done") << done.dump();
    EXPECT_EQ(done.value("category", ""), "movies");
    EXPECT_EQ(done.value("storage", ""),
              (fs::current_path() / "DOWNLOAD" / "movies" / "Film").string());
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kExitBound), std::optional<int>(0));
    EXPECT_TRUE(ReadFile("DOWNLOAD/movies/Film/film.bin") == bytes);
}

// What a library manager relies on, against a real --serve: the category it gave comes back in
// the queue and the history, the job's id survives a restart, and the history names the
// finished job's absolute directory under the category's, which get_config lists.
TEST_F(Service, LibraryManagersFollowTheirJobThroughARestart) {
    const std::uint16_t port = UseControlPort();
    const std::string bytes = Bytes(300000, 95);
    const std::string document = PostedNzb("episode.bin", bytes, 6);
    server_.SetRateLimit(20000);
    ChildProcess first = StartGleanwire({"--serve"});
    const std::string key = ServedKey(first);
    ASSERT_FALSE(key.empty());
    const auto call = [&](const std::string& query) {
        const HttpReply reply = Exchange(
            port, "GET /api?" + query + "&apikey=" + key +
                      "&output=json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, 200) << query;
        // Parsing with exceptions off turns a body that is not JSON into a discarded value instead
        // of a throw.
        return nlohmann::json::parse(reply.body, nullptr, false);
    };

    const std::string body =
        "--gwboundary\r\nContent-Disposition: form-data; name=\"name\"; "
        "filename=\"Show.S01E01.nzb\"\r\n"
        "Content-Type: application/x-nzb\r\n\r\n" +
        document + "\r\n--gwboundary--\r\n";
    // The addfile request carries the category as cat=tv and the NZB in a form field named "name".
    const HttpReply added = Exchange(
        port, "POST /api?mode=addfile&cat=tv&priority=0&apikey=" + key +
                  "&output=json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                  "Content-Type: multipart/form-data; boundary=gwboundary\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    const nlohmann::json answer = nlohmann::json::parse(added.body, nullptr, false);
    ASSERT_EQ(answer.value("status", false), true) << added.body;
    // The id comes back as a string in nzo_ids; queue and history slots are matched against it.
    const std::string id = answer.at("nzo_ids").at(0).get<std::string>();
    const auto slotOf = [&](const nlohmann::json& slots) {
        for (const nlohmann::json& slot : slots) {
            if (slot.at("nzo_id") == id) return slot;
        }
        // A null value means no slot carries the id.
        return nlohmann::json();
    };
    EXPECT_EQ(slotOf(call("mode=queue&start=0&limit=0")["queue"]["slots"]).value("cat", ""), "tv");
    ASSERT_TRUE(WaitUntil([&] { return BodiesAsked() > 0; }, kProgramBound));
    first.Signal(SIGTERM);
    ASSERT_EQ(first.Wait(kExitBound), std::optional<int>(0)) << first.errors();

    server_.SetRateLimit(0);
    ChildProcess second = StartGleanwire({"--serve"});
    // The second run must hand out the key the first one made.
    ASSERT_EQ(ServedKey(second), key);
    nlohmann::json ended;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The history is asked for the tv category only, so finding the job there also
            // confirms its category.
            ended = slotOf(call("mode=history&start=0&limit=30&category=tv")["history"]["slots"]);
            return !ended.is_null();
        },
        kProgramBound, std::chrono::milliseconds(200)))
        << second.output();
    EXPECT_EQ(ended.value("status", ""), "Completed") << ended.dump();
    EXPECT_EQ(ended.value("category", ""), "tv");
    const fs::path download = fs::current_path() / "DOWNLOAD";
    EXPECT_EQ(ended.value("storage", ""), (download / "tv" / "Show.S01E01").string());
    EXPECT_TRUE(ReadFile("DOWNLOAD/tv/Show.S01E01/episode.bin") == bytes);

    const nlohmann::json config = call("mode=get_config")["config"];
    // complete_dir is the absolute DOWNLOAD directory. Each category's dir is given relative to
    // it, so tv lists "tv".
    EXPECT_EQ(config["misc"].value("complete_dir", ""), download.string());
    bool listed = false;
    for (const nlohmann::json& category : config["categories"]) {
        listed =
            listed || (category.value("name", "") == "tv" && category.value("dir", "") == "tv");
    }
    EXPECT_TRUE(listed) << config.dump();
    // del_files=0 removes the history entry only. Afterwards no history slot carries the id.
    EXPECT_EQ(call("mode=history&name=delete&del_files=0&value=" + id).value("status", false),
              true);
    EXPECT_TRUE(slotOf(call("mode=history&start=0&limit=0")["history"]["slots"]).is_null());
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(kExitBound), std::optional<int>(0));
}

}  // namespace
}  // namespace gw::test
