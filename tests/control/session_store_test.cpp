// The page's sessions on a clock the test moves: random ids and tokens, idle expiry, closing.
#include "control/session_store.h"

#include <gtest/gtest.h>

namespace gw::control {
namespace {

using namespace std::chrono_literals;

TEST(SessionStoreTest, SessionsLastWhileUsedAndEndWhenIdleOrClosed) {
    SessionStore store;
    SessionStore::Clock::time_point now{};
    auto first = store.Open("admin", now);
    auto second = store.Open("admin", now);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id.size(), 32u);
    EXPECT_EQ(first->csrfToken.size(), 32u);
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->id, first->csrfToken);
    EXPECT_NE(first->csrfToken, second->csrfToken);

    // Used every few hours, the first lives on; the second, left idle, ends.
    for (int use = 0; use < 3; ++use) {
        now += kSessionIdleLimit - 1min;
        auto found = store.Find(first->id, now);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->user, "admin");
        EXPECT_EQ(found->csrfToken, first->csrfToken);
    }
    EXPECT_FALSE(store.Find(second->id, now));

    store.Close(first->id);
    EXPECT_FALSE(store.Find(first->id, now));
    EXPECT_FALSE(store.Find("", now));
}

}  // namespace
}  // namespace gw::control
