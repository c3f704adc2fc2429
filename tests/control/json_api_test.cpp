// The JSON API's routes over real sockets: each answer's status and fields, and the backend
// call it makes (or does not make).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_fixture.h"
#include "nzb_text.h"

namespace gw::test {
namespace {

// Each test gets its own server started in SetUp, so the backend's call list begins empty.
class JsonApiTest : public ControlFixture {
  protected:
    void SetUp() override { StartServer(); }

    // Uploads carry the API key header and the boundary "XyZ" that Multipart writes.
    HttpReply Upload(const std::string& body) {
        return Send(Request("POST", "/api/v1/queue", std::string("X-Api-Key: ") + kApiKey + "\r\n",
                            body, "multipart/form-data; boundary=XyZ"));
    }
};

// Each case is one request, its expected status, and optionally one field of the answer and the
// one backend call it must cause.
struct RouteCase {
    const char* method;
    const char* target;
    const char* form;
    int status;
    const char* pointer;   // a field of the answer, "" for none
    const char* expected;  // that field as JSON
    const char* call;      // the backend call made, "" for none
};

TEST_F(JsonApiTest, RoutesAnswerFromTheBackend) {
    // Three log lines, so "lines=2" must return the last two, numbered 2 and 3. A bad count such
    // as "2x" gives 400.
    for (int line = 1; line <= 3; ++line) backend.AddLogLine("line " + std::to_string(line));
    // In the expected calls, pause maps to mode 0, resume to 1 and "down" to 4. A resume of job 99
    // and an abort of worker 6 still reach the backend but answer 404. An unknown action or a
    // negative id gives 404 with no call, and a GET on a job action gives 405.
    const std::vector<RouteCase> cases = {
        {"GET", "/api/v1/status", "", 200, "/state", R"("downloading")", ""},
        {"GET", "/api/v1/status", "", 200, "/workers/2",
         R"({"file":"holiday.part01.rar","progress":437,"slot":2})", ""},
        {"GET", "/api/v1/status", "", 200, "/bytes_received", "123456789012", ""},
        {"GET", "/api/v1/speed-limit", "", 200, "/bytes_per_second", "0", ""},
        {"GET", "/api/v1/queue", "", 200, "/jobs/0/stage", R"("downloading")", ""},
        {"GET", "/api/v1/queue", "", 200, "/jobs/0/seconds_left", "null", ""},
        {"GET", "/api/v1/history", "", 200, "/jobs/0/failure", R"("3 articles missing")", ""},
        {"GET", "/api/v1/history", "", 200, "/jobs/0/seconds_left", "0", ""},
        {"GET", "/api/v1/log?lines=2", "", 200, "/lines",
         R"([{"number":2,"text":"line 2"},{"number":3,"text":"line 3"}])", ""},
        {"GET", "/api/v1/log?lines=2x", "", 400, "", "", ""},
        {"POST", "/api/v1/jobs/7/pause", "", 200, "/ok", "true", "SteerJob(7,0)"},
        {"POST", "/api/v1/jobs/5/down", "", 200, "/ok", "true", "SteerJob(5,4)"},
        {"POST", "/api/v1/jobs/99/resume", "", 404, "", "", "SteerJob(99,1)"},
        {"POST", "/api/v1/jobs/7/explode", "", 404, "", "", ""},
        {"POST", "/api/v1/jobs/-7/delete", "", 404, "", "", ""},
        {"GET", "/api/v1/jobs/7/pause", "", 405, "", "", ""},
        {"POST", "/api/v1/pause", "", 200, "/ok", "true", "PauseAll(1)"},
        {"POST", "/api/v1/resume", "", 200, "/ok", "true", "PauseAll(0)"},
        {"POST", "/api/v1/workers/3/abort", "", 200, "/ok", "true", "AbortWorker(3)"},
        {"POST", "/api/v1/workers/6/abort", "", 404, "", "", "AbortWorker(6)"},
        {"POST", "/api/v1/speed-limit", "bytes_per_second=2048", 200, "/bytes_per_second", "2048",
         "SetSpeedLimit(2048)"},
        {"POST", "/api/v1/speed-limit", "bytes_per_second=-5", 400, "", "", ""},
        {"POST", "/api/v1/speed-limit", "", 400, "", "", ""},
        {"DELETE", "/api/v1/status", "", 405, "", "", ""},
        {"GET", "/api/v1/nothing", "", 404, "", "", ""},
    };
    // This holds every backend call expected so far. It is compared after each request, so a stray
    // or missing call fails on the request that caused it.
    std::vector<std::string> calls;
    for (const RouteCase& route : cases) {
        SCOPED_TRACE(std::string(route.method) + " " + route.target + " " + route.form);
        HttpReply reply = Api(route.method, route.target, route.form);
        EXPECT_EQ(reply.status, route.status) << reply.body;
        // Every answer is JSON, including 400, 404 and 405.
        EXPECT_EQ(reply.headers["Content-Type"], "application/json");
        nlohmann::json answer = Json(reply);
        // This stops the loop at an unparsable body, since every later check would read a
        // discarded value.
        ASSERT_FALSE(answer.is_discarded()) << reply.body;
        if (route.status >= 400) {
            EXPECT_TRUE(answer["error"].is_string()) << reply.body;
        }
        // An empty pointer string means no field is checked; testing the first character is
        // enough.
        if (*route.pointer) {
            // The expected text is parsed and compared as JSON values, so key order and spacing do
            // not matter. A field missing from the answer is read as JSON null.
            EXPECT_EQ(answer.value(nlohmann::json::json_pointer(route.pointer), nlohmann::json()),
                      nlohmann::json::parse(route.expected));
        }
        if (*route.call) calls.push_back(route.call);
        EXPECT_EQ(backend.Calls(), calls);
    }
}

// The file name carries "../../" parts that the server strips. The upload test below expects "My
// Show.nzb".
std::string Multipart(const std::string& nzb, const std::string& category) {
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"nzbfile\"; filename=\"../../My "
        "Show.nzb\"\r\n"
        "Content-Type: application/x-nzb\r\n\r\n" +
        nzb + "\r\n";
    // The category part is written only when one is given; the closing boundary "--XyZ--" always
    // ends the body.
    if (!category.empty())
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\n" + category +
                "\r\n";
    return body + "--XyZ--\r\n";
}

TEST_F(JsonApiTest, UploadQueuesACheckedNzbUnderABareName) {
    const std::string nzb = Nzb(File("subject=\"a\"", Segment(1, "100", "a@b")));
    HttpReply reply = Upload(Multipart(nzb, "films"));
    EXPECT_EQ(reply.status, 201) << reply.body;
    // The id in the 201 answer is the one the backend returned for the job.
    EXPECT_EQ(Json(reply)["id"], 100);
    EXPECT_EQ(backend.Calls(), std::vector<std::string>{"AddNzb(My Show.nzb,films)"});
    // The backend receives the document exactly as uploaded.
    EXPECT_EQ(backend.LastDocument(), nzb);
}

TEST_F(JsonApiTest, RefusedUploadsNeverReachTheBackend) {
    const std::string nzb = Nzb(File("subject=\"a\"", Segment(1, "100", "a@b")));
    // The three cases are content that is no NZB (its error text is not checked), an unknown
    // category, and a form without the "nzbfile" field.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Multipart("<html>not an NZB</html>", ""), ""},
        {Multipart(nzb, "no-such-category"), "no category \"no-such-category\""},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nfilms\r\n--XyZ--\r\n",
         "no NZB file in the form field \"nzbfile\""},
    };
    for (const auto& [body, error] : cases) {
        HttpReply reply = Upload(body);
        EXPECT_EQ(reply.status, 400) << reply.body;
        if (!error.empty()) {
            EXPECT_EQ(Json(reply)["error"], error);
        }
    }
    // After all three refusals, the backend has seen no call at all.
    EXPECT_TRUE(backend.Calls().empty());
}

TEST_F(JsonApiTest, PageFilesAreServedWithTheirTypeAndPolicy) {
    // The page is fetched with no API key and no cookie.
    HttpReply page = Send(Request("GET", "/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(page.headers["Cache-Control"], "no-cache");
    EXPECT_EQ(page.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_TRUE(page.headers["Content-Security-Policy"].starts_with("default-src 'self'"));
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    // "/index.html" serves the same file as "/".
    EXPECT_EQ(Send(Request("GET", "/index.html")).body, page.body);

    // A path that climbs out of the page files is answered 404, and it still carries the nosniff
    // header.
    HttpReply missing = Send(Request("GET", "/../etc/passwd"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(Send(Request("POST", "/")).status, 405);
}

}  // namespace
}  // namespace gw::test
