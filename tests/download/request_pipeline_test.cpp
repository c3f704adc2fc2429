// Which article a reply line names: a reply to a request sent ahead that names another article
// shows a server answering out of order; a reply that names none in its place is taken.
#include "download/request_pipeline.h"

#include <gtest/gtest.h>

namespace gw::test {
namespace {

struct NamedCase {
    const char* reply;
    const char* asked;  // "<message-id>" or an article number
    bool other;
};

TEST(ReplyNamesOtherArticle, ComparesTheFieldThatNamesTheArticle) {
    const NamedCase cases[] = {
        {"222 0 <a@b>\r\n", "<a@b>", false},
        {"222 0 <c@d>\r\n", "<a@b>", true},
        {"222 4711 <c@d>", "<a@b>", true},
        {"222 body follows", "<a@b>", false},  // no Message-ID in its place
        {"222", "<a@b>", false},
        {"222 12 <x@y>", "12", false},
        {"222 012 <x@y>", "12", false},  // leading zeros
        {"222 13 <x@y>", "12", true},
        {"222 text follows", "12", false},
        {"222  12\t<x@y>", "12", false},
    };
    for (const NamedCase& each : cases) {
        EXPECT_EQ(ReplyNamesOtherArticle(each.reply, each.asked), each.other)
            << each.reply << " for " << each.asked;
    }
}

}  // namespace
}  // namespace gw::test
