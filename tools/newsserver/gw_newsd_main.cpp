// gw-newsd: serves a news spool on 127.0.0.1 until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/newsserver/command_args.h"
#include "tools/newsserver/news_server.h"

namespace {

// The text RunCommand prints after every usage error; it has to list the same flags that
// ParseArguments accepts.
constexpr const char* kUsage =
    "Usage: gw-newsd --spool DIR [--port N] [--user NAME --password-file FILE]\n"
    "                [--greeting CODE] [--refuse-logins CODE] [--missing GROUP:N]...\n"
    "                [--cut GROUP:N:BYTES]... [--stall GROUP:N:BYTES]... [--silent]\n"
    "                [--delay-ms MS] [--invert-range GROUP]... [--generated-groups N]\n"
    "                [--group-reply GROUP:LINE]... [--endless-listing GROUP]...\n"
    "                [--endless-article GROUP:N]... [--missing-id <ID>]...\n"
    "                [--command-log FILE] [--reply-delay-ms MS] [--rate-limit BYTES]\n"
    "Listens on 127.0.0.1 (port 0, the default, picks a free port) and prints the port on\n"
    "standard output; one line per finished connection goes to standard error. With\n"
    "--command-log, every command line a client sends is appended to FILE.\n"
    "As a far server: --reply-delay-ms starts each reply MS after its own command arrived\n"
    "(commands sent together wait at once); --rate-limit sends each connection's replies at\n"
    "no more than BYTES a second (0, the default, for no cap).\n";

// Upper bound for both --delay-ms and --reply-delay-ms, one minute.
constexpr uint64_t kMaxDelayMs = 60000;
// Upper bound for --generated-groups; GeneratedGroupName pads only to six digits, so names past
// 999999 grow longer.
constexpr uint64_t kMaxGeneratedGroups = 10'000'000;
// Upper bound for --rate-limit, 2^40 bytes a second; 0 still means no cap.
constexpr uint64_t kMaxRateLimit = uint64_t{1} << 40;

// A group and article number as given on the command line; ParseArticle never yields number 0.
struct ArticleRef {
    std::string group;
    uint64_t number = 0;
};

// Everything the flags set, held until Configure hands it to the server. An unset optional or an
// empty path means the flag was not given, and repeatable flags collect in command-line order.
struct Options {
    std::filesystem::path spool;
    uint16_t port = 0;
    std::string user;
    std::filesystem::path password_file;
    std::optional<int> greeting;
    std::optional<int> login_refusal;
    std::vector<ArticleRef> missing;
    std::vector<std::pair<ArticleRef, uint64_t>> cuts;
    std::vector<std::pair<ArticleRef, uint64_t>> stalls;
    bool silent = false;
    std::chrono::milliseconds delay{0};
    std::vector<std::string> inverted;
    size_t generated_groups = 0;
    std::vector<std::pair<std::string, std::string>> group_replies;
    std::vector<std::string> endless_listings;
    std::vector<ArticleRef> endless_articles;
    std::vector<std::string> missing_ids;
    std::filesystem::path command_log;
    std::chrono::milliseconds reply_delay{0};
    uint64_t rate_limit = 0;
};

// "GROUP:N", the number after the last colon.
ArticleRef ParseArticle(const std::string& flag, std::string_view text) {
    // The split is at the last colon, so a group name may hold colons itself: "a:b:7" gives group
    // "a:b" and number 7.
    size_t colon = text.rfind(':');
    // An empty group, as in ":7", is refused just like a missing colon.
    if (colon == std::string_view::npos || colon == 0)
        throw std::invalid_argument(flag + " needs GROUP:N, not '" + std::string(text) + "'");
    // Article numbers start at 1; "grp:0" or a non-decimal number throws through
    // ParseBoundedNumber, naming the flag.
    return {std::string(text.substr(0, colon)),
            gw::testnews::ParseBoundedNumber(flag, text.substr(colon + 1), 1, UINT64_MAX)};
}

// "GROUP:N:BYTES".
std::pair<ArticleRef, uint64_t> ParseArticleBytes(const std::string& flag,
                                                  const std::string& text) {
    // BYTES is split off at the last colon and the rest goes to ParseArticle, which splits again:
    // "a:b:7:100" is group "a:b", number 7, 100 bytes.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(flag + " needs GROUP:N:BYTES, not '" + text + "'");
    // BYTES may be 0 and is capped at UINT32_MAX.
    return {ParseArticle(flag, text.substr(0, colon)),
            gw::testnews::ParseBoundedNumber(flag, text.substr(colon + 1), 0, UINT32_MAX)};
}

// "<id>": what a client sends and the server compares byte for byte.
std::string ParseMessageId(const std::string& flag, const std::string& text) {
    // The brackets are kept in the result; "<x>" passes, while "x" or "<>" throws.
    if (text.size() < 3 || text.front() != '<' || text.back() != '>')
        throw std::invalid_argument(flag + " needs a Message-ID in angle brackets, not '" + text +
                                    "'");
    return text;
}

// "GROUP:LINE", split at the first colon.
std::pair<std::string, std::string> ParseGroupReply(const std::string& flag,
                                                    const std::string& text) {
    // Unlike ParseArticle this splits at the first colon, so the reply line may hold colons:
    // "g:211 3 1 3 g" gives group "g" and line "211 3 1 3 g".
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument(flag + " needs GROUP:LINE, not '" + text + "'");
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Walks the arguments once, and each flag takes its value through Value or Number, or none, like
// --silent. A repeated single-valued flag keeps its last value, while list flags append.
Options ParseArguments(int argc, char** argv) {
    Options options;
    gw::testnews::CommandArgs args(argc, argv);
    while (args.Next()) {
        std::string arg = args.current();
        if (arg == "--spool") {
            options.spool = args.Value();
        } else if (arg == "--port") {
            // 0 lets the system pick a free port; the bound keeps the cast to uint16_t from
            // truncating.
            options.port = static_cast<uint16_t>(args.Number(0, UINT16_MAX));
        } else if (arg == "--user") {
            options.user = args.Value();
        } else if (arg == "--password-file") {
            options.password_file = args.Value();
        } else if (arg == "--greeting") {
            // Reply codes must have three digits, 100 to 599; unset ones leave the server's own
            // default.
            options.greeting = static_cast<int>(args.Number(100, 599));
        } else if (arg == "--refuse-logins") {
            options.login_refusal = static_cast<int>(args.Number(100, 599));
        } else if (arg == "--missing") {
            options.missing.push_back(ParseArticle(arg, args.Value()));
        } else if (arg == "--cut") {
            options.cuts.push_back(ParseArticleBytes(arg, args.Value()));
        } else if (arg == "--stall") {
            options.stalls.push_back(ParseArticleBytes(arg, args.Value()));
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--delay-ms") {
            options.delay = std::chrono::milliseconds(args.Number(0, kMaxDelayMs));
        } else if (arg == "--invert-range") {
            options.inverted.push_back(args.Value());
        } else if (arg == "--generated-groups") {
            options.generated_groups = args.Number(0, kMaxGeneratedGroups);
        } else if (arg == "--group-reply") {
            options.group_replies.push_back(ParseGroupReply(arg, args.Value()));
        } else if (arg == "--endless-listing") {
            options.endless_listings.push_back(args.Value());
        } else if (arg == "--endless-article") {
            options.endless_articles.push_back(ParseArticle(arg, args.Value()));
        } else if (arg == "--missing-id") {
            options.missing_ids.push_back(ParseMessageId(arg, args.Value()));
        } else if (arg == "--command-log") {
            options.command_log = args.Value();
        } else if (arg == "--reply-delay-ms") {
            options.reply_delay = std::chrono::milliseconds(args.Number(0, kMaxDelayMs));
        } else if (arg == "--rate-limit") {
            options.rate_limit = args.Number(0, kMaxRateLimit);
        } else {
            // Plain arguments land here too, since the command takes none.
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    // These checks come after the loop, so the flags may appear in any order.
    if (options.spool.empty()) throw std::invalid_argument("--spool is required");
    // Both or neither: a user without a password file, or a password file without a user, is a
    // usage error.
    if (options.user.empty() != options.password_file.empty())
        throw std::invalid_argument("--user and --password-file go together");
    return options;
}

// The password's first line; it never appears on the command line.
std::string ReadPassword(const std::filesystem::path& file) {
    // In binary mode a CR-LF line end leaves its '\r' in the line, and the step below removes it.
    std::ifstream in(file, std::ios::binary);
    std::string password;
    // A missing, unreadable or empty file is a runtime_error, so RunCommand exits with 1 and
    // prints no usage.
    if (!in || !std::getline(in, password))
        throw std::runtime_error("cannot read " + file.string());
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // A first line that is empty, or holds only "\r", counts as no password.
    if (password.empty()) throw std::runtime_error(file.string() + " holds no password");
    return password;
}

// Passes each parsed option to the server. Flags that were not given leave the server untouched,
// except the delays, rate limit and generated groups, which are always set, to zero when absent.
void Configure(gw::testnews::NewsServer& server, const Options& options) {
    if (!options.user.empty())
        server.RequireAccount(options.user, ReadPassword(options.password_file));
    if (options.greeting) server.SetGreeting(*options.greeting);
    if (options.login_refusal) server.RefuseLogins(*options.login_refusal);
    for (const ArticleRef& article : options.missing)
        server.MissingArticle(article.group, article.number);
    for (const auto& [article, bytes] : options.cuts)
        server.CutArticleAfter(article.group, article.number, bytes);
    for (const auto& [article, bytes] : options.stalls)
        server.StallArticleAfter(article.group, article.number, bytes);
    if (options.silent) server.SilenceAfterGreeting();
    server.DelayEveryLine(options.delay);
    server.SetReplyDelay(options.reply_delay);
    server.SetRateLimit(options.rate_limit);
    for (const std::string& group : options.inverted) server.InvertGroupRange(group);
    server.GenerateGroups(options.generated_groups);
    for (const auto& [group, reply] : options.group_replies) server.ReplyToGroup(group, reply);
    for (const std::string& group : options.endless_listings) server.EndlessListing(group);
    for (const ArticleRef& article : options.endless_articles)
        server.EndlessArticle(article.group, article.number);
    for (const std::string& id : options.missing_ids) server.MissingMessageId(id);
    if (!options.command_log.empty()) server.SetCommandLog(options.command_log);
}

// Blocks the stop signals, builds, configures and starts the server, prints its port, and then
// sleeps in sigwait until SIGINT or SIGTERM arrives; only then is the server stopped.
int Run(const Options& options) {
    // Blocked before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Unblocked, these signals would end the process by their default action before Stop could
    // run.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    gw::testnews::NewsServer server(options.spool);
    Configure(server, options);
    // Serializes the connection log's writes to standard error, so that lines from concurrent
    // calls never interleave.
    std::mutex stderr_mutex;
    server.SetConnectionLog([&stderr_mutex](std::string_view line) {
        std::lock_guard lock(stderr_mutex);
        std::cerr << "gw-newsd: " << line << std::endl;
    });
    // With port 0 the system picks the port, so the real number is read back through port()
    // afterwards.
    server.Start(options.port);
    // endl flushes, so a test reading the pipe sees the port as soon as the server listens.
    std::cout << server.port() << std::endl;
    int signal_number = 0;
    // signal_number goes unused: either signal stops the server the same way.
    sigwait(&stop_signals, &signal_number);
    server.Stop();
    std::cerr << "gw-newsd: stopped" << std::endl;
    return 0;
}

}  // namespace

// Parsing runs inside RunCommand's body, so a bad flag exits with 2 after the usage, while a
// failure in setup or serving exits with 1.
int main(int argc, char** argv) {
    return gw::testnews::RunCommand("gw-newsd", kUsage,
                                    [&] { return Run(ParseArguments(argc, argv)); });
}
