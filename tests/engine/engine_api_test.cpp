/*
 * Checks the engine's front-end calls made outside any run. A start is refused unless there are
 * both servers and groups. The group and server lists keep insertion order and duplicates, and
 * server entries handed out are the live ones in the engine's state. Switches report the value
 * they took, the header-name list holds at most forty names, and the debug log is emptied and
 * closed. GroupNames and ServerHosts read the process engine's state directly, so assertions
 * compare the lists exactly as the engine holds them.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine_fixture.h"

namespace gw::test {
namespace {

using Names = std::vector<std::string>;

// Copies the group names in list order, so a whole list can be compared in one assertion.
Names GroupNames() {
    Names names;
    for (const auto& group : ProcessEngine()->state().groups) names.push_back(group->name);
    return names;
}

Names ServerHosts() {
    Names hosts;
    for (const auto& server : ProcessEngine()->state().servers) hosts.push_back(server->host);
    return hosts;
}

class EngineApiTest : public EngineTest {};

TEST_F(EngineApiTest, StartNeedsServersAndGroupsAndThenCallsNothing) {
    EngineCallbacks table = EngineEventLog::Table();
    // With no servers and no groups the start is refused.
    EXPECT_EQ(DE_StartEngine(&table), -1);
    RefusingPort nowhere;
    // The refusing port means even a start that got through would reach no server; here the start
    // fails anyway for lack of groups.
    DE_AddServer("127.0.0.1", nullptr, nullptr, nowhere.port());
    EXPECT_EQ(DE_StartEngine(&table), -1);
    // With the servers flushed, a group alone is not enough either, and no callback in the table
    // was called for any of the three refusals.
    DE_FlushServers();
    DE_AddGroup("alt.one");
    EXPECT_EQ(DE_StartEngine(&table), -1);
    EXPECT_TRUE(events.Lines().empty());
}

TEST_F(EngineApiTest, GroupListKeepsOrderAndDuplicates) {
    for (const char* name : {"alt.a", "alt.b", "alt.a", "alt.c"}) EXPECT_EQ(DE_AddGroup(name), 0);
    // DE_DelGroup removes one match only, and matching is exact, so "ALT.B" below finds nothing.
    EXPECT_EQ(DE_DelGroup("alt.a"), 0);  // the first of two
    EXPECT_EQ(GroupNames(), (Names{"alt.b", "alt.a", "alt.c"}));
    EXPECT_EQ(DE_DelGroup("alt.c"), 0);  // the last of the list
    EXPECT_EQ(DE_DelGroup("ALT.B"), -1);
    // A null name is refused with -1.
    EXPECT_EQ(DE_DelGroup(nullptr), -1);
    EXPECT_EQ(GroupNames(), (Names{"alt.b", "alt.a"}));
    DE_FlushGroups();
    EXPECT_TRUE(GroupNames().empty());
}

TEST_F(EngineApiTest, ServerListEntriesAndTheirEdits) {
    // Port 0 is stored as 119, as the first entry shows.
    EXPECT_EQ(DE_AddServer("news.a", "user", "pass", 0), 0);
    // Only the low 16 bits of the port are kept: 65536 + 563 gives 563.
    EXPECT_EQ(DE_AddServer("news.b", nullptr, nullptr, 65536 + 563), 0);
    // The same host again makes a separate third entry with its own port 120.
    EXPECT_EQ(DE_AddServer("news.a", "", "", 120), 0);
    ServerEntry* entry = nullptr;
    ASSERT_EQ(DE_GetServer(0, &entry), 0);
    EXPECT_EQ(entry->port, 119);
    EXPECT_EQ(entry->user, "user");
    // A new entry starts with a pipeline of 8.
    EXPECT_EQ(entry->pipeline, 8u);
    ASSERT_EQ(DE_GetServer(1, &entry), 0);
    EXPECT_EQ(entry->port, 563);  // the low 16 bits
    EXPECT_TRUE(entry->user.empty());
    EXPECT_TRUE(entry->password.empty());
    entry->password = "changed";  // the live entry
    EXPECT_EQ(engine().state().servers[1]->password, "changed");
    // Three entries make 0 to 2 the valid indexes, so 3 and -1 both give -1.
    EXPECT_EQ(DE_GetServer(3, &entry), -1);
    EXPECT_EQ(DE_GetServer(-1, &entry), -1);

    ServerEntry* first = nullptr;
    ASSERT_EQ(DE_GetServer(0, &first), 0);
    // The pointer taken from position 0 before the swap now shows news.b, together with the
    // password set through the other pointer.
    EXPECT_EQ(SwapServers(0, 1), 0);
    EXPECT_EQ(first->host, "news.b");  // the position keeps its entry; the contents moved
    EXPECT_EQ(first->password, "changed");
    EXPECT_EQ(SwapServers(0, 3), -1);
    EXPECT_EQ(ServerHosts(), (Names{"news.b", "news.a", "news.a"}));
    // Removes the first entry with that host, the one at index 1 after the swap, so the port-120
    // entry moves up to index 1.
    EXPECT_EQ(RemoveServer("news.a"), 0);
    EXPECT_EQ(RemoveServer("news.x"), -1);
    EXPECT_EQ(ServerHosts(), (Names{"news.b", "news.a"}));
    EXPECT_EQ(engine().state().servers[1]->port, 120);
    EXPECT_EQ(ServerCount(), 2);
    DE_FlushServers();
    EXPECT_EQ(ServerCount(), 0);
}

TEST_F(EngineApiTest, SwitchesAndSkipServer) {
    // Each setter returns the value it stored in the state's switch.
    EXPECT_EQ(DE_SetSpam(7), 7);
    EXPECT_EQ(LoadSwitch(engine().state().spamLimit), 7);
    EXPECT_EQ(DE_SetRecycle(1), 1);
    EXPECT_EQ(LoadSwitch(engine().state().recycle), 1);
    DE_AddServer("news.a", nullptr, nullptr, 0);
    // DE_SkipServer returns the server count and raises skipServer only when there is a server to
    // move on to: 1 server leaves it 0, 2 set it to 1.
    EXPECT_EQ(DE_SkipServer(), 1);
    EXPECT_EQ(LoadSwitch(engine().state().skipServer), 0);
    DE_AddServer("news.b", nullptr, nullptr, 0);
    EXPECT_EQ(DE_SkipServer(), 2);
    EXPECT_EQ(LoadSwitch(engine().state().skipServer), 1);
    DE_SetSpam(0);
    // The write block stays within its bounds.
    EXPECT_EQ(DE_SetWriteBlockSize(0), kMinWriteBlockBytes);
    EXPECT_EQ(DE_SetWriteBlockSize(1 << 30), kMaxWriteBlockBytes);
    // A size inside the bounds is kept unchanged.
    EXPECT_EQ(DE_SetWriteBlockSize(300000), 300000);
    EXPECT_EQ(LoadSwitch(engine().state().writeBlockBytes), 300000);
    DE_SetWriteBlockSize(kDefaultWriteBlockBytes);
}

TEST_F(EngineApiTest, HeaderNamesHoldForty) {
    // Empties whatever list the engine starts with; flushing a list that is already empty returns
    // -1.
    DE_FlushHeaders();
    EXPECT_EQ(DE_FlushHeaders(), -1);
    // The same name forty times is accepted, because duplicates count; the forty-first name is
    // refused and the list stays at 40.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(DE_AddHeaders("X-Header"), 0);
    EXPECT_EQ(DE_AddHeaders("One-Too-Many"), -1);
    EXPECT_EQ(engine().state().headerNames.size(), 40u);
    EXPECT_EQ(DE_FlushHeaders(), 0);
    EXPECT_TRUE(engine().state().headerNames.empty());
}

TEST_F(EngineApiTest, DebugLogIsCreatedEmptyAndClosed) {
    // A log left over from earlier must not survive.
    WriteFile("gleanwire.log", "old contents");
    // Switching debug on recreates the file empty, and switching it off closes it and clears the
    // handle.
    DE_SetDebug(1);
    DE_SetDebug(0);
    EXPECT_TRUE(std::filesystem::exists("gleanwire.log"));
    EXPECT_EQ(ReadFile("gleanwire.log"), "");
    EXPECT_EQ(engine().state().debugLog, nullptr);
}

}  // namespace
}  // namespace gw::test
