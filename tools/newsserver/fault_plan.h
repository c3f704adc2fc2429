// What the test news server does wrong on purpose, and the account it may require. A plain
// value: the server keeps one under its lock and each session reads a copy per command.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace gw::testnews {

inline constexpr int kDefaultGreeting = 200;

struct Account {
    std::string user;
    std::string password;
};

struct FaultPlan {
    using ArticleKey = std::pair<std::string, uint64_t>;  // group, number

    int greeting = kDefaultGreeting;
    std::optional<Account> account;
    int login_refusal = 0;                          // 0: logins are judged against the account
    std::set<ArticleKey> missing_articles;          // 423 by number, 430 by Message-ID
    std::set<std::string> missing_message_ids;      // 430 by Message-ID, still served by number
    std::map<ArticleKey, size_t> cut_articles;      // bytes sent before the cut
    std::map<ArticleKey, size_t> stalled_articles;  // bytes sent before the server goes silent
    bool silent_after_greeting = false;             // greets, then never answers
    std::chrono::milliseconds line_delay{0};
    // A far server: each reply starts this long after its command arrived (the greeting after
    // the connection was accepted), and no sooner than the reply before it has ended.
    std::chrono::milliseconds reply_delay{0};
    uint64_t rate_limit = 0;  // bytes a second per connection; 0 for no cap
    // With a command waiting behind the one due, the two are answered in swapped order.
    bool answer_pipelined_out_of_order = false;
    // When a command arrived before the reply to the one before it was sent, the connection
    // closes after that reply.
    bool close_after_first_pipelined = false;
    std::set<std::string> inverted_groups;
    // GROUP of these groups is answered with the given line (without its line end); the group
    // then counts as selected, whether the spool holds it or not.
    std::map<std::string, std::string> group_replies;
    // XHDR in these groups never ends: the spool's lines are followed by made-up ones, each
    // with a subject of its own, until the client closes the connection.
    std::set<std::string> endless_listings;
    std::set<std::string> endless_listing_lines;
    // ARTICLE/BODY of these send the article and then, in place of its end line, its longest
    // body line over and over, until the client closes the connection.
    std::set<ArticleKey> endless_articles;
    // LIST names this many empty groups after the spool's ("gw.generated.group000000", ...), so
    // a test can have a server's full-size group list without a spool directory per group.
    size_t generated_groups = 0;
};

// The name of generated group n.
inline std::string GeneratedGroupName(size_t n) {
    std::string digits = std::to_string(n);
    return "gw.generated.group" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') +
           digits;
}

}  // namespace gw::testnews
