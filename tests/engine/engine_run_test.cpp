#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "news_site.h"

namespace gw::test {
namespace {

using Commands = std::vector<std::string>;

class EngineRunTest : public EngineTest {};

TEST_F(EngineRunTest, ScansEveryGroupOnEveryServer) {
    NewsSite first;  // requires a login
    first.Post("alt.one", {"pics (1/2) a.jpg", "single file", "pics (2/2) b.jpg"});
    first.Post("alt.two", {"cross (1/2) z", "old one", "old two", "docs [1/2] x"});
    first.server().RequireAccount("reader", "secret");
    NewsSite second;  // an account without a password: no login
    second.SetFirstNumber("alt.one", 100);
    second.Post("alt.one", {"cross (2/2) z"});
    second.Post("alt.two", {"docs [2/2] x"});
    AddLocalServer(first.Start(), "reader", "secret");
    AddLocalServer(second.Start(), "reader", nullptr);
    DE_AddGroup("alt.one");
    DE_AddGroup("alt.two");
    // The front end narrows alt.two to its two newest articles.
    events.groupHook = [](const char* group, uint32_t* first, uint32_t* last) {
        if (std::string(group) == "alt.two" && *last - *first > 1) *first = *last - 1;
    };
    JobCollector jobs;
    RunEngine();

    EXPECT_EQ(first.Commands(),
              (std::vector<Commands>{
                  {"MODE READER", "AUTHINFO USER reader", "AUTHINFO PASS ****", "group alt.one",
                   "XHDR Subject 1-3"},
                  {"MODE READER", "AUTHINFO USER reader", "AUTHINFO PASS ****", "group alt.two",
                   "XHDR Subject 3-4"},
              }));
    EXPECT_EQ(second.Commands(), (std::vector<Commands>{
                                     {"MODE READER", "group alt.one", "XHDR Subject 100-100"},
                                     {"MODE READER", "group alt.two", "XHDR Subject 1-1"},
                                 }));
    std::vector<std::string> lines = events.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "started");
    EXPECT_EQ(lines.back(), "stopped");
    EXPECT_EQ(events.Lines("server "),
              (Commands{"server 127.0.0.1", "server 127.0.0.1", "server 127.0.0.1",
                        "server 127.0.0.1"}));
    EXPECT_EQ(events.Lines("group "), (Commands{"group alt.one 1-3", "group alt.two 1-4",
                                                "group alt.one 100-100", "group alt.two 1-1"}));
    EXPECT_EQ(events.Lines("subject "),
              (Commands{"subject 1-3 1 PICS (1/2) A.JPG", "subject 1-3 2 SINGLE FILE",
                        "subject 1-3 3 PICS (2/2) B.JPG", "subject 3-4 3 OLD TWO",
                        "subject 3-4 4 DOCS [1/2] X", "subject 100-100 100 CROSS (2/2) Z",
                        "subject 1-1 1 DOCS [2/2] X"}));
    // AUTHINFO never reaches onDetail; every other command does.
    EXPECT_EQ(events.Lines("detail "),
              (Commands{"detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 1-3 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 3-4 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 100-100 -> 221 Subject fields follow",
                        "detail MODE READER -> 200 Reader mode",
                        "detail XHDR Subject 1-1 -> 221 Subject fields follow"}));
    EXPECT_TRUE(events.Lines("error ").empty());
    // "cross (1/2)" was in the part of alt.two that the front end left out, so its second part
    // stays pending; a post takes the server and group of the scan that completed it.
    EXPECT_EQ(jobs.Jobs(), (Commands{"0 alt.one SINGLE FILE [1@2]",
                                     "0 alt.one PICS (1/2) A.JPG [1@1 2@3]",
                                     "0 alt.two OLD TWO [1@3]",
                                     "1 alt.two DOCS [1/2] X [1@4 2@1]"}));
}

}  // namespace
}  // namespace gw::test
