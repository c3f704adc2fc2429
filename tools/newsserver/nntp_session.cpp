/*
 * Answers one client connection in NNTP. A CommandReader collects command lines as they arrive,
 * and Converse takes them one by one. Converse waits out the reply delay and passes each command
 * through Answer, Handle and Dispatch to a per-verb handler. Replies go out through a ReplyWriter
 * as status lines and dot-terminated data blocks; it applies line delay, rate limit, cuts and
 * stalls, and reports a cut or stall as an exception that Run catches. The fault plan is copied
 * from the host before the greeting and before each command. The selected group, current article,
 * user name and login flag last for the whole connection.
 */
#include "tools/newsserver/nntp_session.h"

#include <fnmatch.h>

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/decimal_text.h"
#include "sockets/sockets.h"

namespace gw::testnews {
namespace {

constexpr const char* kPasswordMask = "****";
// Reply to a command sent before a required AUTHINFO login succeeded.
constexpr int kLoginRequired = 480;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Words of a command line with the offset where each starts.
std::vector<std::pair<std::string, size_t>> Words(std::string_view line) {
    std::vector<std::pair<std::string, size_t>> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        if (at > start) words.emplace_back(std::string(line.substr(start, at - start)), start);
    }
    return words;
}

// "n", "n-" (to the end of the group) or "n-m".
std::optional<std::pair<uint64_t, uint64_t>> ParseRange(std::string_view text) {
    // "5" gives (5,5), "5-" gives (5, UINT64_MAX), and "7-3" gives (7,3), which no article number
    // falls into. Without a dash, substr(0, npos) takes the whole text.
    size_t dash = text.find('-');
    auto low = ExactDecimal(text.substr(0, dash));
    if (!low) return {};
    if (dash == std::string_view::npos) return std::pair{*low, *low};
    std::string_view rest = text.substr(dash + 1);
    if (rest.empty()) return std::pair{*low, UINT64_MAX};
    auto high = ExactDecimal(rest);
    if (!high) return {};
    return std::pair{*low, *high};
}

std::string Reply(int code, const std::string& text) {
    return std::to_string(code) + " " + text;
}

// How a found article is answered: "220 n <id> article" and so on; the number is 0 when the
// article was asked for by its Message-ID.
struct ArticleReply {
    int code;
    const char* word;
    bool headers;
    bool body;
};

// Indexed by the ArticlePart value, so the rows must stay in the order kWhole, kHead, kBody,
// kStatus.
constexpr ArticleReply kArticleReplies[] = {
    {220, "article", true, true},   // ArticlePart::kWhole
    {221, "head", true, false},     // kHead
    {222, "body", false, true},     // kBody
    {223, "status", false, false},  // kStatus
};

const ArticleReply& ReplyFor(auto part) {
    return kArticleReplies[static_cast<size_t>(part)];
}

// HEAD and STAT need only the headers.
SpoolReader::Part ReadPart(auto part) {
    // Only parts that send a body read the whole file; the others read just the headers.
    return ReplyFor(part).body ? SpoolReader::Part::kWhole : SpoolReader::Part::kHeaders;
}

}  // namespace

// Masks only when there are at least three words and the first two are AUTHINFO PASS in any case.
// The line is kept up to where the password starts, so "authinfo pass my secret" becomes "authinfo
// pass ****". A bare "AUTHINFO PASS" stays unchanged.
std::string MaskedCommand(std::string_view line) {
    auto words = Words(line);
    if (words.size() < 3 || UpperCased(words[0].first) != "AUTHINFO" ||
        UpperCased(words[1].first) != "PASS")
        return std::string(line);
    return std::string(line.substr(0, words[2].second)) + kPasswordMask;
}

// The writer pauses through the host, so its line delays and rate slices end early when the server
// stops.
NntpSession::NntpSession(BufferSocket& socket, const SpoolReader& spool,
                         MessageIdIndex& message_ids, SessionHost& host, int connection_id)
    : socket_(socket),
      spool_(spool),
      message_ids_(message_ids),
      host_(host),
      connection_id_(connection_id),
      writer_(socket, [&host](std::chrono::milliseconds delay) { return host.Pause(delay); }),
      commands_(socket) {}

// The accept time is taken first, so the greeting delay is measured from this point.
// commands_.Stop runs after every ending, because each exception is caught here.
void NntpSession::Run() {
    const auto accepted = CommandReader::Clock::now();
    try {
        commands_.Start();
        Converse(accepted);
    } catch (const ReplyWriter::ConnectionCut&) {
    } catch (const ReplyWriter::ConnectionStalled&) {
        StaySilent();
    } catch (const Socket::WriteFail&) {
    } catch (const std::exception&) {
        // A session must never take the server down; the connection simply ends.
    }
    commands_.Stop();
}

// The greeting counts as the reply to the connection itself.
void NntpSession::Converse(CommandReader::Clock::time_point accepted) {
    TakeFaults();
    if (!WaitUntil(accepted + faults_.reply_delay)) return;
    Greet();
    // Any greeting outside 2xx ends the session right after it is sent.
    if (faults_.greeting < 200 || faults_.greeting > 299) return;
    if (faults_.silent_after_greeting) return StaySilent();
    // Each turn copies the faults again, so a change made from another thread applies to the next
    // command.
    while (std::optional<CommandReader::Command> first = commands_.Next()) {
        TakeFaults();
        // What has come in by the time the first reply is due counts as waiting.
        if (!WaitUntil(first->arrived + faults_.reply_delay)) return;
        std::optional<CommandReader::Command> second;
        // Only a command that is already waiting once the first one's delay is up gets answered
        // ahead of it.
        if (faults_.answer_pipelined_out_of_order) second = commands_.TakeWaiting();
        if (second && Answer(*second) == Next::kClose) return;
        if (Answer(*first) == Next::kClose) return;
        // Closes when the next command arrived before the last reply began to be written, meaning
        // the client sent it without waiting.
        if (faults_.close_after_first_pipelined &&
            commands_.ArrivedBefore(writer_.last_write_started()))
            return;
    }
}

void NntpSession::TakeFaults() {
    faults_ = host_.Faults();
    writer_.SetLineDelay(faults_.line_delay);
    writer_.SetRateLimit(faults_.rate_limit);
}

// False when the server is stopping.
bool NntpSession::WaitUntil(CommandReader::Clock::time_point time) {
    // Loops because a pause can end early. The remaining time is rounded up, so 0.4 ms left
    // becomes a 1 ms pause rather than 0, which would spin.
    for (auto now = CommandReader::Clock::now(); now < time; now = CommandReader::Clock::now()) {
        if (!host_.Pause(std::chrono::ceil<std::chrono::milliseconds>(time - now))) return false;
    }
    return true;
}

NntpSession::Next NntpSession::Answer(const CommandReader::Command& command) {
    // For the first command the delay has usually passed already; a second command taken out of
    // order waits out its own.
    if (!WaitUntil(command.arrived + faults_.reply_delay)) return Next::kClose;
    const CommandTiming timing{command.arrived, CommandReader::Clock::now()};
    // An over-long line is recorded with "..." appended and answered 500 without being parsed.
    if (command.too_long) {
        host_.RecordCommand(connection_id_, MaskedCommand(command.line) + "...", timing);
        writer_.StatusLine(Reply(500, "Command line too long"));
        return Next::kContinue;
    }
    host_.RecordCommand(connection_id_, MaskedCommand(command.line), timing);
    return Handle(command.line);
}

// Holds the connection open without a word until the client closes it or the server stops
// (which shuts the socket down); what the client sends is read and dropped.
void NntpSession::StaySilent() {
    while (commands_.Next()) {
    }
}

void NntpSession::Greet() {
    int code = faults_.greeting;
    if (code == 200) {
        writer_.StatusLine(Reply(code, "gw-newsd test server ready, posting allowed"));
    } else if (code == 201) {
        writer_.StatusLine(Reply(code, "gw-newsd test server ready, no posting"));
    } else {
        writer_.StatusLine(Reply(code, "gw-newsd service not available"));
    }
}

NntpSession::Next NntpSession::Handle(const std::string& line) {
    // A line of blanks only has no words and gets 500.
    auto words = Words(line);
    if (words.empty()) {
        writer_.StatusLine(Reply(500, "Empty command"));
        return Next::kContinue;
    }
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i) args.push_back(words[i].first);
    std::string verb = UpperCased(words[0].first);
    // words[2] exists whenever args has two entries. For "AUTHINFO PASS a b " the password becomes
    // "a b ", trailing blanks included.
    if (verb == "AUTHINFO" && args.size() >= 2 && UpperCased(args[0]) == "PASS") {
        // The password is the rest of the line, blanks included.
        args = {args[0], line.substr(words[2].second)};
    }
    return Dispatch(verb, args);
}

bool NntpSession::NeedsLogin(const std::string& verb) const {
    // Nothing needs a login unless the fault plan requires an account.
    return faults_.account && !logged_in_ && verb != "MODE" && verb != "AUTHINFO" && verb != "QUIT";
}

NntpSession::Next NntpSession::Dispatch(const std::string& verb,
                                        const std::vector<std::string>& args) {
    // Unknown verbs are checked before the login, so they get 500 and never 480.
    static const std::vector<std::string> kKnown = {"MODE",    "AUTHINFO", "GROUP", "XHDR", "LIST",
                                                    "ARTICLE", "HEAD",     "BODY",  "STAT", "QUIT"};
    if (std::find(kKnown.begin(), kKnown.end(), verb) == kKnown.end()) {
        writer_.StatusLine(Reply(500, "Unknown command"));
    } else if (NeedsLogin(verb)) {
        writer_.StatusLine(Reply(kLoginRequired, "Authentication required"));
    } else if (verb == "QUIT") {
        writer_.StatusLine(Reply(205, "Bye"));
        return Next::kClose;
    } else if (verb == "MODE") {
        bool reader = args.size() == 1 && UpperCased(args[0]) == "READER";
        writer_.StatusLine(reader ? Reply(200, "Reader mode") : Reply(501, "Unknown mode"));
    } else if (verb == "AUTHINFO") {
        AuthInfo(args);
    } else if (verb == "GROUP") {
        Group(args);
    } else if (verb == "XHDR") {
        Xhdr(args);
    } else if (verb == "LIST") {
        List(args);
    } else {
        SendArticle(args, verb == "ARTICLE" ? ArticlePart::kWhole
                          : verb == "HEAD"  ? ArticlePart::kHead
                          : verb == "BODY"  ? ArticlePart::kBody
                                            : ArticlePart::kStatus);
    }
    return Next::kContinue;
}

// USER stores the name and resets the login. PASS without a prior USER gets 482, and a login
// refusal fault comes before the password check. Without a required account, any user and password
// pass.
void NntpSession::AuthInfo(const std::vector<std::string>& args) {
    std::string kind = args.empty() ? "" : UpperCased(args[0]);
    // Exactly two arguments are required, so "AUTHINFO USER" without a name gets 501.
    if (args.size() != 2 || (kind != "USER" && kind != "PASS")) {
        writer_.StatusLine(Reply(501, "AUTHINFO USER name or AUTHINFO PASS password"));
    } else if (kind == "USER") {
        user_ = args[1];
        logged_in_ = false;
        writer_.StatusLine(Reply(381, "Password required"));
    } else if (user_.empty()) {
        writer_.StatusLine(Reply(482, "Authentication commands issued out of sequence"));
    } else if (faults_.login_refusal != 0) {
        writer_.StatusLine(Reply(faults_.login_refusal, "Authentication refused"));
    } else if (faults_.account &&
               (user_ != faults_.account->user || args[1] != faults_.account->password)) {
        writer_.StatusLine(Reply(481, "Authentication failed"));
    } else {
        logged_in_ = true;
        writer_.StatusLine(Reply(281, "Authentication accepted"));
    }
}

void NntpSession::Group(const std::vector<std::string>& args) {
    // A fixed reply is matched by the exact group name. It selects that group and clears the
    // current article even when the spool lacks the group.
    if (auto fixed =
            args.size() == 1 ? faults_.group_replies.find(args[0]) : faults_.group_replies.end();
        fixed != faults_.group_replies.end()) {
        group_ = fixed->first;
        current_article_.reset();
        return writer_.StatusLine(fixed->second);
    }
    std::optional<GroupInfo> info;
    if (args.size() == 1) info = spool_.Group(args[0]);
    if (!info) {
        writer_.StatusLine(args.size() == 1 ? Reply(411, "No such newsgroup")
                                            : Reply(501, "GROUP name"));
        return;
    }
    group_ = info->name;
    current_article_.reset();
    // An empty group leaves no current article, so XHDR without a range and ARTICLE without a
    // number then get 420.
    if (info->count > 0) current_article_ = info->first;
    bool inverted = faults_.inverted_groups.count(group_) > 0;
    // The inversion fault only swaps the two numbers sent back; the session keeps the real first
    // article as its current one.
    uint64_t low = inverted ? info->last : info->first, high = inverted ? info->first : info->last;
    writer_.StatusLine(Reply(211, std::to_string(info->count) + " " + std::to_string(low) + " " +
                                      std::to_string(high) + " " + group_));
}

void NntpSession::Xhdr(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return writer_.StatusLine(Reply(501, "XHDR header range"));
    if (group_.empty()) return writer_.StatusLine(Reply(412, "No newsgroup selected"));
    std::optional<std::pair<uint64_t, uint64_t>> range;
    if (args.size() == 2) {
        range = ParseRange(args[1]);
        if (!range) return writer_.StatusLine(Reply(501, "Bad article range"));
    } else if (current_article_) {
        range = std::pair{*current_article_, *current_article_};
    } else {
        return writer_.StatusLine(Reply(420, "No current article selected"));
    }
    writer_.StatusLine(Reply(221, args[0] + " fields follow"));
    writer_.BeginData();
    // Every number in the group is checked against the range, and a file that cannot be read is
    // skipped rather than failing the listing.
    for (uint64_t number : spool_.ArticleNumbers(group_)) {
        if (number < range->first || number > range->second) continue;
        auto article = spool_.Article(group_, number, SpoolReader::Part::kHeaders);
        if (!article) continue;
        writer_.DataLine(std::to_string(number) + " " +
                         article->Header(args[0]).value_or("(none)"));
    }
    // Starts a line that never ends, so the loop below runs until a write throws and the listing's
    // end is never reached.
    if (faults_.endless_listing_lines.count(group_) > 0) {
        writer_.LinePiece(std::to_string(range->first) + " ");
        const std::string piece(4096, 'x');
        for (;;) writer_.LinePiece(piece);  // until a write fails
    }
    if (faults_.endless_listings.count(group_) > 0) {
        // Ends only when a write fails: the client has gone or the server is stopping.
        for (uint64_t line = 0;; ++line) {
            writer_.DataLine(std::to_string(range->first + line) + " endless listing line " +
                             std::to_string(line) + " (1/2)");
        }
    }
    writer_.EndData();
}

void NntpSession::List(const std::vector<std::string>& args) {
    if (args.size() > 2 || (!args.empty() && UpperCased(args[0]) != "ACTIVE"))
        return writer_.StatusLine(Reply(501, "Only LIST and LIST ACTIVE are served"));
    // A pattern is matched with fnmatch and no flags, and LIST with no pattern matches every
    // group.
    const char* pattern = args.size() == 2 ? args[1].c_str() : "*";
    writer_.StatusLine(Reply(215, "list of newsgroups follows"));
    writer_.BeginData();
    for (const GroupInfo& group : spool_.Groups()) {
        if (fnmatch(pattern, group.name.c_str(), 0) != 0) continue;
        // Written as "name last first y", the order of an active list line.
        writer_.DataLine(group.name + " " + std::to_string(group.last) + " " +
                         std::to_string(group.first) + " y");
    }
    for (size_t n = 0; n < faults_.generated_groups; ++n) {
        const std::string name = GeneratedGroupName(n);
        // "0 1" gives each generated group a last below its first, which marks it as empty.
        if (fnmatch(pattern, name.c_str(), 0) == 0) writer_.DataLine(name + " 0 1 y");
    }
    writer_.EndData();
}

// On a bad argument the error reply has already been sent when this returns empty, so the caller
// only has to return.
std::optional<uint64_t> NntpSession::ArticleArgument(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        writer_.StatusLine(Reply(501, "One article number"));
        return {};
    }
    if (args.empty()) {
        if (!current_article_) writer_.StatusLine(Reply(420, "No current article selected"));
        return current_article_;
    }
    auto number = ExactDecimal(args[0]);
    if (!number) writer_.StatusLine(Reply(501, "Article numbers only"));
    return number;
}

void NntpSession::SendArticle(const std::vector<std::string>& args, ArticlePart part) {
    // One argument starting with '<' is taken as a Message-ID; that path needs no selected group.
    if (args.size() == 1 && args[0].starts_with('<')) return SendArticleById(args[0], part);
    if (group_.empty()) return writer_.StatusLine(Reply(412, "No newsgroup selected"));
    std::optional<uint64_t> number = ArticleArgument(args);
    if (!number) return;
    FaultPlan::ArticleKey key{group_, *number};
    std::optional<SpoolArticle> article;
    // An article marked missing is answered 423 without reading the file.
    if (faults_.missing_articles.count(key) == 0)
        article = spool_.Article(group_, *number, ReadPart(part));
    if (!article) return writer_.StatusLine(Reply(423, "No article with that number"));
    // Every successful request, STAT included, moves the current article to the number asked for.
    current_article_ = number;
    SendFound(key, *number, ArticleMessageId(*article, group_, *number), *article, part);
}

// No group is needed and the current article stays where it is.
void NntpSession::SendArticleById(const std::string& id, ArticlePart part) {
    std::optional<MessageIdIndex::Location> where;
    // A Message-ID marked missing is never looked up, so it gets 430 even if the article exists.
    if (faults_.missing_message_ids.count(id) == 0) {
        where = message_ids_.Find(id);
        if (!where) {  // perhaps added since the index was last brought up to date
            message_ids_.Update();
            where = message_ids_.Find(id);
        }
    }
    std::optional<SpoolArticle> article;
    // The location's article is also subject to the missing-article fault, so it gets 430 by id as
    // well.
    if (where && faults_.missing_articles.count({where->group, where->number}) == 0) {
        article = spool_.Article(where->group, where->number, ReadPart(part));
        // A file replaced under the same number is another article now.
        if (article && ArticleMessageId(*article, where->group, where->number) != id)
            article.reset();
    }
    if (!article) return writer_.StatusLine(Reply(430, "No Such Article Found"));
    // Requests by Message-ID report 0 as the article number.
    SendFound({where->group, where->number}, 0, id, *article, part);
}

void NntpSession::SendFound(const FaultPlan::ArticleKey& key, uint64_t number,
                            const std::string& id, const SpoolArticle& article, ArticlePart part) {
    const ArticleReply& reply = ReplyFor(part);
    writer_.StatusLine(Reply(reply.code, std::to_string(number) + " " + id + " " + reply.word));
    // STAT sends only the status line, with no data block.
    if (!reply.headers && !reply.body) return;
    auto cut = faults_.cut_articles.find(key);
    auto stall = faults_.stalled_articles.find(key);
    // A stall wins when the same article also has a cut set.
    if (stall != faults_.stalled_articles.end()) {
        writer_.BeginData(stall->second, true);
    } else {
        writer_.BeginData(cut == faults_.cut_articles.end() ? std::nullopt
                                                            : std::optional<size_t>(cut->second));
    }
    if (reply.headers) {
        for (std::string_view line : article.header_lines) writer_.DataLine(line);
    }
    if (reply.body) {
        // The empty line between the header and the body is sent only when both are sent.
        if (reply.headers) writer_.DataLine("");
        std::string_view longest;
        // NextLine consumes the body one line at a time, and the longest line is kept for the
        // endless-article fault.
        for (std::string_view body = article.body; !body.empty();) {
            const std::string_view line = NextLine(body);
            if (line.size() > longest.size()) longest = line;
            writer_.DataLine(line);
        }
        if (faults_.endless_articles.count(key) > 0) {
            for (;;) writer_.DataLine(longest);  // until a write fails
        }
    }
    writer_.EndData();
}

}  // namespace gw::testnews
