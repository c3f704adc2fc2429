// The page against a backend in memory: its login, what it shows of the program (the server's
// texts as text, never as markup), its controls reaching the backend, NZB files added by the
// file input and by a drop, and its layout at a desktop's and a phone's width.
#include <gtest/gtest.h>

#include <memory>

#include "control_fixture.h"
#include "nzb_test_file.h"
#include "page_driver.h"

namespace gw::test {
namespace {

// Builds a queue entry at `percent` of a fixed 4,000,000-byte total. The category defaults to "*",
// and the storage path ends in the name.
control::JobView Job(std::int64_t id, const std::string& name, int percent,
                     control::JobStage stage = control::JobStage::kDownloading) {
    control::JobView job;
    job.id = id;
    job.name = name;
    job.category = "*";
    job.stage = stage;
    job.stageText = control::JobStageName(stage);
    job.totalBytes = 4000000;
    // Dividing first stays exact for whole percents: 4000000 / 100 * 25 = 1,000,000 done bytes.
    job.doneBytes = job.totalBytes / 100 * static_cast<std::uint64_t>(percent);
    job.percent = percent;
    job.storage = "/srv/down/" + name;
    return job;
}

// Attribute selector for a job's row by id: JobRow(9) is [data-job-id='9']. Callers use it alone
// or followed by a descendant part such as " .name".
std::string JobRow(std::int64_t id) {
    return "[data-job-id='" + std::to_string(id) + "']";
}

class PageOnRecordingBackend : public ControlFixture {
  protected:
    // Starts the control server over the fixture's recording backend, then a browser pointed at
    // the server's port.
    void SetUp() override {
        if (!DevToolsBrowser::Installed()) {
            GTEST_SKIP() << DevToolsBrowser::kChromium << " is not installed";
        }
        ASSERT_NO_FATAL_FAILURE(StartServer());
        page = std::make_unique<PageDriver>(server->port());
    }
    void TearDown() override {
        // Runs after every test that got as far as making a page, so any script error or policy
        // breach the page reported fails that test.
        if (page) page->ExpectNoPageErrors();
    }

    void LogInThroughThePage() { page->LogIn(kUser, kPassword); }
    // The backend's steering calls once one more than `before` has come.
    std::vector<std::string> CallsAfter(size_t before) {
        // Polls until the record has grown past `before`. On timeout the last snapshot is still
        // returned, and the caller's size check reports the failure.
        std::vector<std::string> calls;
        WaitUntil([&] { return (calls = backend.Calls()).size() > before; }, kPageBound);
        return calls;
    }
    bool Called(const std::string& call) {
        // True once `call` appears anywhere in the record within kPageBound, whatever other calls
        // came with it.
        return WaitUntil([&] { return std::ranges::count(backend.Calls(), call) > 0; }, kPageBound);
    }

    std::unique_ptr<PageDriver> page;
};

TEST_F(PageOnRecordingBackend, LogsInWithTheRightPasswordOnly) {
    ASSERT_NO_FATAL_FAILURE(page->OpenPage());
    EXPECT_TRUE(page->Visible("#login-form"));
    EXPECT_FALSE(page->LoggedIn());
    page->Picture("page-login");

    page->SubmitLogin(kUser, "wrong horse");
    ASSERT_TRUE(
        page->Shows("document.getElementById('login-error').textContent === "
                    "'wrong user or password'"));
    EXPECT_FALSE(page->LoggedIn());
    // After a failure the server has the address wait a little; the page says so meanwhile.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The first submit may be turned away while the address waits. Each try allows 1.5 s
            // for the program view, and the tries repeat until kPageBound.
            page->SubmitLogin(kUser, kPassword);
            return page->browser().WaitFor("!document.getElementById('main-view').hidden",
                                           std::chrono::milliseconds(1500));
        },
        kPageBound))
        << page->Text("#login-error");
    // The session cookie is out of the page's reach.
    EXPECT_EQ(page->Js("document.cookie"), "");

    ASSERT_NO_FATAL_FAILURE(page->OpenPage());
    EXPECT_TRUE(page->LoggedIn()) << "a reload keeps the session";
    // Opening the page again after logout checks that the server, not just the page, dropped the
    // session.
    ASSERT_NO_FATAL_FAILURE(page->Click("#logout"));
    ASSERT_TRUE(page->Shows("!document.getElementById('login-view').hidden"));
    ASSERT_NO_FATAL_FAILURE(page->OpenPage());
    EXPECT_FALSE(page->LoggedIn()) << "the session outlived its logout";
}

TEST_F(PageOnRecordingBackend, ShowsTheProgramWithItsTextsAsText) {
    // A name made of markup: if the page inserted it as HTML, an element with id injected would
    // exist. The checks below expect the raw text and no such element.
    control::JobView marked = Job(9, "<img src=x id=injected>", 60);
    marked.category = "films";
    marked.secondsLeft = 75;
    backend.SetQueue({Job(7, "holiday", 25), marked});
    backend.AddLogLine("<b id=bold>first</b> line");
    ASSERT_NO_FATAL_FAILURE(LogInThroughThePage());
    ASSERT_TRUE(page->Shows("document.querySelectorAll('#queue .job').length === 2"));

    // State, rate, the six workers and the third worker's file and 43.7% fill come from the
    // backend fixture, since this test sets none of them.
    EXPECT_EQ(page->Text("#state"), "downloading");
    EXPECT_EQ(page->Text("#rate"), "1.5 KB/s");
    EXPECT_EQ(page->Js("document.querySelectorAll('#workers .worker').length"), 6);
    EXPECT_EQ(page->Text("#workers li:nth-child(3) .file"), "holiday.part01.rar");
    EXPECT_EQ(page->Js("document.querySelector('#workers li:nth-child(3) .fill').style.width"),
              "43.7%");
    EXPECT_EQ(page->Text("#workers li:nth-child(1) .file"), "idle");

    EXPECT_EQ(page->Text("#queue .job:nth-child(1) .name"), "holiday");
    EXPECT_EQ(page->Text(JobRow(9) + " .name"), "<img src=x id=injected>");
    EXPECT_EQ(page->Js("document.getElementById('injected')"), nullptr);
    EXPECT_EQ(page->Text(JobRow(9) + " .percent"), "60%");
    // 75 seconds left is shown as minutes and seconds: 1:15.
    EXPECT_EQ(page->Text(JobRow(9) + " .left"), "1:15 left");
    EXPECT_EQ(page->Text(JobRow(9) + " .category"), "films");
    // The failed history job 5 and its three missing articles are also the fixture's own, not set
    // here.
    EXPECT_EQ(page->Text("#history " + JobRow(5) + " .stage"), "failed");
    EXPECT_EQ(page->Text("#history " + JobRow(5) + " .failure"), "3 articles missing");
    ASSERT_TRUE(page->Shows("document.getElementById('log').textContent.includes('first')"));
    EXPECT_EQ(page->Text("#log li:last-child"), "<b id=bold>first</b> line");
    EXPECT_EQ(page->Js("document.getElementById('bold')"), nullptr);

    // Changes come through the event stream.
    backend.AddLogLine("second line");
    // Replacing the queue with one job at 80% must reach the open page without a reload.
    backend.SetQueue({Job(7, "holiday", 80)});
    EXPECT_TRUE(
        page->Shows("document.querySelector('#log li:last-child').textContent === "
                    "'second line'"));
    EXPECT_TRUE(
        page->Shows("document.querySelectorAll('#queue .job').length === 1 && "
                    "document.querySelector('#queue .percent').textContent === '80%'"));
}

TEST_F(PageOnRecordingBackend, ControlsReachTheBackend) {
    backend.SetQueue({Job(7, "holiday", 25), Job(8, "second", 0, control::JobStage::kPaused)});
    ASSERT_NO_FATAL_FAILURE(LogInThroughThePage());
    ASSERT_TRUE(page->Shows("document.querySelectorAll('#queue .job').length === 2"));

    struct Case {
        const char* what;
        std::string selector;
        std::string call;
    };
    // The second SteerJob argument names the action as the backend records it: pause 0, resume 1,
    // delete 2 (below), up 3, down 4. AbortWorker takes the worker's index from zero, so the third
    // row is 2.
    const Case cases[] = {
        {"pause a job", JobRow(7) + " [data-action=pause]", "SteerJob(7,0)"},
        {"resume a job", JobRow(8) + " [data-action=resume]", "SteerJob(8,1)"},
        {"move a job down", JobRow(7) + " [data-action=down]", "SteerJob(7,4)"},
        {"move a job up", JobRow(8) + " [data-action=up]", "SteerJob(8,3)"},
        {"pause everything", "#pause-all", "PauseAll(1)"},
        {"abort a worker", "#workers li:nth-child(3) .abort", "AbortWorker(2)"},
    };
    for (const Case& c : cases) {
        const size_t before = backend.Calls().size();
        ASSERT_NO_FATAL_FAILURE(page->Click(c.selector)) << c.what;
        const std::vector<std::string> calls = CallsAfter(before);
        // Exactly one new call per click; a larger count means one control sent more than once.
        ASSERT_EQ(calls.size(), before + 1) << c.what;
        EXPECT_EQ(calls.back(), c.call) << c.what;
    }
    // Up for the first job and down for the last cannot be pressed.
    EXPECT_EQ(page->Js("document.querySelector(\"" + JobRow(7) + " [data-action=up]\").disabled"),
              true);
    EXPECT_EQ(page->Js("document.querySelector(\"" + JobRow(8) + " [data-action=down]\").disabled"),
              true);

    // Delete asks for a second tap.
    const std::string remove = "#history " + JobRow(5) + " [data-action=delete]";
    const size_t before = backend.Calls().size();
    ASSERT_NO_FATAL_FAILURE(page->Click(remove));
    // The first tap only relabels the button and sends nothing, so the call count must stay the
    // same.
    EXPECT_EQ(page->Text(remove), "Delete?");
    EXPECT_EQ(backend.Calls().size(), before);
    ASSERT_NO_FATAL_FAILURE(page->Click(remove));
    EXPECT_TRUE(Called("SteerJob(5,2)"));

    page->Js(
        "document.getElementById('speed-limit').value = '100';"
        "document.getElementById('speed-limit-form').requestSubmit()");
    // The limit is typed in KB/s and sent in bytes: 100 × 1024 = 102400.
    EXPECT_TRUE(Called("SetSpeedLimit(102400)"));
    EXPECT_TRUE(
        page->Shows("document.getElementById('speed-limit-shown').textContent === '100 KB/s'"));
}

TEST_F(PageOnRecordingBackend, AddsNzbFilesChosenOrDropped) {
    TempDir files;
    const std::string document = NzbDocument("upload", {2});
    WriteFile(files / "chosen.nzb", document);
    WriteFile(files / "dropped.nzb", document);
    WriteFile(files / "broken.nzb", "this is no NZB file");
    ASSERT_NO_FATAL_FAILURE(LogInThroughThePage());

    page->browser().SetInputFiles("#nzb-file", {files / "chosen.nzb"});
    EXPECT_TRUE(Called("AddNzb(chosen.nzb,)"));
    // The bytes the backend received must equal the file exactly.
    EXPECT_EQ(backend.LastDocument(), document);
    EXPECT_TRUE(
        page->Shows("document.getElementById('notice').textContent === 'Added chosen.nzb.'"));

    page->browser().SetInputFiles("#nzb-file", {files / "broken.nzb"});
    // A file that is no NZB gives an error notice that names it.
    EXPECT_TRUE(
        page->Shows("document.getElementById('notice').classList.contains('error') && "
                    "document.getElementById('notice').textContent.includes('broken.nzb')"))
        << page->Text("#notice");

    // One file dropped at (400, 400). The same object is resent below with only its type changed.
    nlohmann::json drag = {{"x", 400},
                           {"y", 400},
                           {"data",
                            {{"items", nlohmann::json::array()},
                             {"files", {(files / "dropped.nzb").string()}},
                             {"dragOperationsMask", 1}}}};
    // The events go in a drag's order: enter, over, then drop.
    for (const char* type : {"dragEnter", "dragOver", "drop"}) {
        drag["type"] = type;
        page->browser().Command("Input.dispatchDragEvent", drag);
    }
    EXPECT_TRUE(Called("AddNzb(dropped.nzb,)"));
    // The drop overlay is hidden again once the drop is done.
    EXPECT_TRUE(page->Js("document.getElementById('drop-overlay').hidden"));
    // Two AddNzb calls in all, for chosen and dropped, so no AddNzb call for broken.nzb was
    // recorded.
    EXPECT_EQ(
        std::ranges::count_if(backend.Calls(),
                              [](const std::string& call) { return call.starts_with("AddNzb("); }),
        2);
}

TEST_F(PageOnRecordingBackend, FitsADesktopAndAPhone) {
    struct Case {
        int width, height;
        bool phone;
        bool oneColumn;
    };
    // The desktop case expects the cards side by side, and the phone case expects one column.
    for (const Case& c : {Case{1280, 800, false, false}, Case{390, 844, true, true}}) {
        SCOPED_TRACE(c.width);
        page->browser().SetViewport(c.width, c.height, c.phone);
        ASSERT_NO_FATAL_FAILURE(LogInThroughThePage());
        // The single queued job comes from the backend fixture.
        ASSERT_TRUE(page->Shows("document.querySelectorAll('#queue .job').length === 1"));
        // A scroll width no larger than the viewport means nothing forces sideways scrolling.
        EXPECT_LE(page->Js("document.documentElement.scrollWidth"), c.width)
            << "wider than the screen";
        const std::string left = ".getBoundingClientRect().left";
        // The rate and workers cards share a left edge only when they are stacked in one column.
        EXPECT_EQ(page->Js("document.querySelector('.rate-card')" + left +
                           " === document.querySelector('.workers-card')" + left),
                  c.oneColumn);
        // Every button shown is large enough to tap.
        EXPECT_EQ(page->Js("[...document.querySelectorAll('button, .button')]"
                           ".filter(b => b.offsetParent !== null && "
                           "getComputedStyle(b).visibility !== 'hidden')"
                           ".filter(b => b.getBoundingClientRect().height < (" +
                           std::string(c.phone ? "44" : "32") + ")).map(b => b.textContent)"),
                  nlohmann::json::array());
        // Logging out returns to the login form, so the next case's LogInThroughThePage starts
        // from a clean state.
        page->Click("#logout");
        ASSERT_TRUE(page->Shows("!document.getElementById('login-view').hidden"));
    }
}

}  // namespace
}  // namespace gw::test
