// The API library managers call, over real sockets: the requests as those clients send them,
// and the fields they read from each answer, with the shapes they parse them into.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "control/sab_api.h"
#include "control_fixture.h"
#include "nzb_text.h"

namespace gw::test {
namespace {

using nlohmann::json;

class ManagerApiTest : public ControlFixture {
  protected:
    void SetUp() override {
        // Options are read when the server starts, so the 1 MiB upload cap must be set before
        // StartServer.
        options.maxUpload = 1 << 20;
        StartServer();
    }

    // The key and the JSON output choice go in the query, as these clients send them. Refusals
    // also come back as 200 with status false, which is why this helper always expects 200.
    json Call(const std::string& query, const std::string& path = "/api") {
        const HttpReply reply =
            Send(Request("GET", path + "?" + query + "&apikey=" + kApiKey + "&output=json"));
        EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
        return Json(reply);
    }

    // addfile as those clients post it: the file in the form field "name", the rest in the query.
    json AddFile(const std::string& query, const std::string& content) {
        const std::string body =
            "--b0undary\r\nContent-Disposition: form-data; name=\"name\"; "
            "filename=\"Show.S01E02.720p.nzb\"\r\nContent-Type: application/x-nzb\r\n\r\n" +
            content + "\r\n--b0undary--\r\n";
        // No API key header here; the key rides in the query string, and the NZB is in the
        // multipart field "name".
        const HttpReply reply = Send(
            Request("POST", "/api?mode=addfile&" + query + "&apikey=" + kApiKey + "&output=json",
                    "", body, "multipart/form-data; boundary=b0undary"));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Json(reply);
    }

    // Every job is 3 MiB with 1 MiB done, 33 percent and 3725 seconds left, named "Show.S01E0"
    // plus its id. So job 2 is "Show.S01E02", with mb "3.00" and mbleft "2.00".
    static control::JobView Job(std::int64_t id, control::JobStage stage, std::string category) {
        control::JobView job;
        job.id = id;
        job.name = "Show.S01E0" + std::to_string(id);
        job.category = std::move(category);
        job.stage = stage;
        job.totalBytes = 3 * 1024 * 1024;
        job.doneBytes = 1024 * 1024;
        job.percent = 33;
        job.secondsLeft = 3725;
        job.storage = "/srv/down/tv/" + job.name;
        return job;
    }
};

bool Matches(const json& value, const char* pattern) {
    // regex_match must cover the whole string, and any non-string value fails.
    return value.is_string() && std::regex_match(value.get<std::string>(), std::regex(pattern));
}

TEST_F(ManagerApiTest, VersionAndConfigGiveWhatClientsCheck) {
    // Both paths must answer the version request alike.
    for (const char* path : {"/api", "/sabnzbd/api"}) {
        const json version = Call("mode=version", path);
        ASSERT_TRUE(Matches(version["version"], R"((\d+)\.(\d+)\.(\d+))")) << version;
        // stoi reads only the digits before the first dot, so this checks a major version of at
        // least 1.
        EXPECT_GE(std::stoi(version["version"].get<std::string>()), 1);
    }
    const json config = Call("mode=get_config")["config"];
    ASSERT_TRUE(Matches(config["misc"]["complete_dir"], "/.*")) << config;
    EXPECT_EQ(config["misc"]["pre_check"], false);
    // The "*" entry has an empty dir, so joining it to complete_dir gives complete_dir itself.
    ASSERT_EQ(config["categories"].size(), 2u) << config;
    // Clients join complete_dir and a category's dir; "*" is where jobs without one go.
    EXPECT_EQ(config["categories"][0]["name"], "*");
    EXPECT_EQ(config["categories"][0]["dir"], "");
    EXPECT_EQ(config["categories"][1]["name"], "films");
    EXPECT_EQ(config["categories"][1]["dir"], "films");
    EXPECT_TRUE(config["categories"][1]["priority"].is_number_integer());
}

TEST_F(ManagerApiTest, QueueAndHistorySlotsHaveTheShapesClientsParse) {
    backend.SetQueue({Job(1, control::JobStage::kDownloading, "tv"),
                      Job(2, control::JobStage::kPaused, "tv"),
                      Job(3, control::JobStage::kQueued, "*")});
    const json queue = Call("mode=queue&start=0&limit=0")["queue"];
    EXPECT_TRUE(queue["paused"].is_boolean());
    // With limit=0 every one of the three jobs comes back.
    ASSERT_EQ(queue["slots"].size(), 3u) << "limit=0 means all";
    const json& slot = queue["slots"][1];
    EXPECT_EQ(slot["nzo_id"], "gw_nzo_2");
    EXPECT_EQ(slot["filename"], "Show.S01E02");
    EXPECT_EQ(slot["cat"], "tv");
    EXPECT_EQ(slot["status"], "Paused");
    // "index" is the job's zero-based place in the queue, so the second job reports 1.
    EXPECT_EQ(slot["index"], 1);
    EXPECT_EQ(slot["priority"], "Normal");
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, written as "1:02:05".
    EXPECT_EQ(slot["timeleft"], "1:02:05");
    EXPECT_EQ(slot["mb"], "3.00");
    EXPECT_EQ(slot["mbleft"], "2.00");
    EXPECT_EQ(slot["percentage"], "33");
    EXPECT_EQ(queue["slots"][0]["status"], "Downloading");
    EXPECT_EQ(queue["slots"][2]["status"], "Queued");
    // start=1 skips the first slot and limit=1 keeps one, leaving job 2.
    EXPECT_EQ(Call("mode=queue&start=1&limit=1")["queue"]["slots"][0]["nzo_id"], "gw_nzo_2");

    // The recording backend supplies a single ended job: id 5, named "old", failed with "3
    // articles missing" and no category.
    const json history = Call("mode=history&start=0&limit=30")["history"];
    ASSERT_EQ(history["slots"].size(), 1u) << history;
    const json& ended = history["slots"][0];
    EXPECT_EQ(ended["nzo_id"], "gw_nzo_5");
    EXPECT_EQ(ended["name"], "old");
    EXPECT_EQ(ended["status"], "Failed");
    EXPECT_EQ(ended["fail_message"], "3 articles missing");
    EXPECT_TRUE(ended["bytes"].is_number_integer());
    EXPECT_TRUE(ended["download_time"].is_number_integer());
    EXPECT_TRUE(Matches(ended["storage"], "/.+")) << ended;
    EXPECT_EQ(ended["category"], "*");
    // Filtering by category "tv" drops that job, whose category is "*".
    EXPECT_TRUE(Call("mode=history&start=0&limit=30&category=tv")["history"]["slots"].empty());
}

TEST_F(ManagerApiTest, AddFileQueuesTheUploadWithItsCategory) {
    const std::string nzb = Nzb(File("subject=\"show (1/1)\"", Segment(1, "100", "part1@example")));
    const json added = AddFile("cat=films&priority=0", nzb);
    EXPECT_EQ(added["status"], true);
    EXPECT_EQ(added["nzo_ids"], json::array({"gw_nzo_100"}));
    // priority=-2 queues the job and then pauses it: the backend sees AddNzb with an empty
    // category for "*", then SteerJob(100,0) on the id that AddNzb returned.
    const json paused = AddFile("cat=*&priority=-2", nzb);
    EXPECT_EQ(paused["status"], true);
    EXPECT_EQ(backend.Calls(),
              (std::vector<std::string>{"AddNzb(Show.S01E02.720p.nzb,films)",
                                        "AddNzb(Show.S01E02.720p.nzb,)", "SteerJob(100,0)"}));

    // Refused before anything reaches the program, in the error shape clients report.
    for (const char* query : {"cat=nosuch", "cat=films&nzbname=x"}) {
        // "cat=nosuch" has 'n' at index 4 and sends a valid NZB, so only the category is wrong.
        // "cat=films&nzbname=x" has 'f' there and sends the malformed "<nzb>".
        const json refused = AddFile(query, query[4] == 'n' ? nzb : "<nzb>");
        EXPECT_EQ(refused["status"], false) << query;
        EXPECT_TRUE(refused["error"].is_string()) << refused;
    }
    // Still three calls, so neither refusal reached the backend.
    EXPECT_EQ(backend.Calls().size(), 3u);
}

TEST_F(ManagerApiTest, DeletesPausesAndResumesAsClientsAsk) {
    // Delete maps to mode 2 from the queue and from history alike, whatever del_files says.
    const struct {
        const char* query;
        const char* call;
    } cases[] = {
        {"mode=queue&name=delete&del_files=1&value=gw_nzo_7", "SteerJob(7,2)"},
        {"mode=history&name=delete&del_files=0&value=gw_nzo_5", "SteerJob(5,2)"},
        {"mode=queue&name=pause&value=gw_nzo_7", "SteerJob(7,0)"},
        {"mode=queue&name=resume&value=gw_nzo_7", "SteerJob(7,1)"},
        {"mode=pause", "PauseAll(1)"},
        {"mode=resume", "PauseAll(0)"},
    };
    for (const auto& c : cases) {
        // The count is taken before each request, so each one must add exactly one call, and the
        // last call must be the expected one.
        const std::size_t before = backend.Calls().size();
        const json answer = Call(c.query);
        EXPECT_EQ(answer["status"], true) << c.query << ": " << answer;
        ASSERT_EQ(backend.Calls().size(), before + 1) << c.query;
        EXPECT_EQ(backend.Calls().back(), c.call);
    }
    // Ids that are not this program's, and modes it does not answer, change nothing.
    for (const char* query : {"mode=queue&name=delete&value=SABnzbd_nzo_x",
                              "mode=queue&name=delete&value=gw_nzo_-1", "mode=addurl&name=http://x",
                              "mode=shutdown", "mode=queue&name=priority&value=gw_nzo_7"}) {
        // Ids without this program's prefix, a negative id, unanswered modes and a priority change
        // must all answer status false with no call.
        const std::size_t before = backend.Calls().size();
        const json answer = Call(query);
        EXPECT_EQ(answer["status"], false) << query;
        EXPECT_EQ(backend.Calls().size(), before) << query;
    }
}

}  // namespace
}  // namespace gw::test
