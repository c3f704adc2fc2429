#include "engine/header_scan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/nntp_listing.h"
#include "engine/part_numbers.h"
#include "platform/ascii_case.h"
#include "platform/decimal_text.h"

namespace gw {
namespace {

constexpr const char* kXhdrFormat = "XHDR %s %lu-%lu";

int LineLength(std::span<char> lineBuffer) {
    return static_cast<int>(std::min<size_t>(lineBuffer.size() - 1, kHeaderLineLength));
}

// Header lines may be shown through printf-style formatting.
void BlankPercentSigns(char* text) {
    std::replace(text, text + std::strlen(text), '%', ' ');
}

void ReportGroupError(Engine& engine, const std::string& text) {
    Report(engine, {kErrorGroup, text});
}

// Sends XHDR for one header over first..last and hands each line of its listing to `take`, whose
// negative result ends the listing. 0 at its end; -1 when XHDR was refused or the connection
// ended; kListingPastItsRange once it has gone on past ListingBound.
template <typename Take>
int ReadListing(Engine& engine, BufferSocket& connection, const std::string& name, uint64_t first,
                uint64_t last, std::span<char> lineBuffer, Take take) {
    if (engine.SendCommand(&connection, kXhdrFormat, name.c_str(),
                           static_cast<unsigned long>(first),
                           static_cast<unsigned long>(last)) != 0) {
        return -1;
    }
    const uint64_t bound = ListingBound(first, last);
    for (uint64_t lines = 0;;) {
        char* line = nullptr;
        switch (ReadListingLine(connection, lineBuffer.data(), LineLength(lineBuffer), &line)) {
            case ListingLine::kClosed:
                return -1;
            case ListingLine::kOverlong:
                return kListingLineWithoutEnd;
            case ListingLine::kEnd:
                return 0;
            case ListingLine::kData:
                if (++lines > bound) return kListingPastItsRange;
                if (int result = take(line); result < 0) return result;
                break;
        }
    }
}

// Several header names: each listing read whole, then handed over position by position, one
// position per article of the range. Positions past the end of every listing would hand over
// nothing but nulls and are left out, so a huge range with a short listing ends quickly.
int ScanSeveralHeaders(Engine& engine, BufferSocket& connection, uint64_t first, uint64_t last,
                       const HeaderLineHandler& handler, std::span<char> lineBuffer) {
    const std::vector<std::string>& names = engine.state().headerNames;
    std::vector<std::vector<std::string>> listings(names.size());
    try {
        for (size_t k = 0; k < names.size(); ++k) {
            std::vector<std::string>& lines = listings[k];
            const int read = ReadListing(engine, connection, names[k], first, last, lineBuffer,
                                         [&lines](char* line) {
                                             BlankPercentSigns(line);
                                             lines.emplace_back(line);
                                             return 0;
                                         });
            if (read == kListingPastItsRange || read == kListingLineWithoutEnd) return read;
            if (read != 0) return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    size_t longest = 0;
    for (const auto& lines : listings) longest = std::max(longest, lines.size());
    const uint64_t positions = ListingBound(first, last) - kExtraListingLines;
    const uint64_t handed = std::min<uint64_t>(positions, longest);
    std::vector<char*> values(names.size());
    for (uint64_t j = 0; j < handed; ++j) {
        for (size_t k = 0; k < listings.size(); ++k) {
            values[k] = j < listings[k].size() ? listings[k][j].data() : nullptr;
        }
        if (int result = handler(static_cast<int>(values.size()), values.data()); result < 0) {
            return result;
        }
    }
    return static_cast<int>(std::min<uint64_t>(handed, INT_MAX));
}

// Message-IDs are listed once the user has a backup server to ask: several main servers alone
// are each scanned as they always were.
bool BackupServerEnabled(const Engine& engine) {
    const auto& servers = engine.state().servers;
    const auto enabled = [](const auto& server) { return server && server->enabled; };
    return std::count_if(servers.begin(), servers.end(), enabled) > 1 &&
           std::any_of(servers.begin(), servers.end(), [&enabled](const auto& server) {
               return enabled(server) && server->level > 0;
           });
}

// "number <id>" lines; a line that is not one is passed over, and the listing is given up
// (empty) when it cannot be read whole.
MessageIdListing ListMessageIds(Engine& engine, BufferSocket& connection, uint64_t first,
                                uint64_t last, std::span<char> lineBuffer) {
    MessageIdListing ids;
    try {
        const int read = ReadListing(
            engine, connection, "Message-ID", first, last, lineBuffer, [&ids](char* line) {
                const std::string_view text(line);
                const size_t space = text.find(' ');
                const size_t open = text.find('<');
                const size_t close = text.rfind('>');
                if (space == std::string_view::npos || open == std::string_view::npos ||
                    close == std::string_view::npos || close < open) {
                    return 0;
                }
                const std::optional<uint64_t> number = ExactDecimal(text.substr(0, space));
                if (number && (ids.empty() || ids.back().first < *number)) {
                    ids.emplace_back(*number, text.substr(open + 1, close - open - 1));
                }
                return 0;
            });
        if (read != 0) ids.clear();
    } catch (...) {
        ids.clear();
    }
    return ids;
}

std::string MessageIdOf(const MessageIdListing* ids, uint64_t number) {
    if (ids == nullptr) return {};
    const auto found = std::lower_bound(
        ids->begin(), ids->end(), number,
        [](const std::pair<uint64_t, std::string>& each, uint64_t n) { return each.first < n; });
    return found != ids->end() && found->first == number ? found->second : std::string();
}

}  // namespace

uint64_t ListingBound(uint64_t first, uint64_t last) {
    const uint64_t articles = last - first;  // one less than the range holds
    return articles >= UINT64_MAX - kExtraListingLines ? UINT64_MAX
                                                       : articles + 1 + kExtraListingLines;
}

ArticleRecord MakeArticleRecord(std::string_view subject, std::string_view group,
                                uint64_t articleNumber) {
    PartNumbers parts = ParsePartNumbers(subject);
    ArticleRecord record;
    record.subject = subject;
    record.group = group;
    record.part = parts.part;
    record.total = parts.total == 0 ? 1 : parts.total;
    record.articleNumber = articleNumber;
    record.numbers = parts;
    return record;
}

int ScanHeaders(Engine& engine, BufferSocket& connection, uint64_t first, uint64_t last,
                const HeaderLineHandler& handler, std::span<char> lineBuffer) {
    if (last < first) return 0;
    const std::vector<std::string>& names = engine.state().headerNames;
    if (names.empty()) return 0;
    if (names.size() == 1) {
        try {
            return ReadListing(engine, connection, names[0], first, last, lineBuffer,
                               [&handler](char* line) {
                                   BlankPercentSigns(line);
                                   return handler(1, &line);
                               });
        } catch (...) {
            return -1;
        }
    }
    return ScanSeveralHeaders(engine, connection, first, last, handler, lineBuffer);
}

int HandleHeaderLine(int count, char** values, ScanContext& context) {
    Engine& engine = context.engine;
    const EngineState& state = engine.state();
    // A stop request ends the listing here too: one that never ends must not hold the run.
    if (LoadSwitch(state.skipGroup) || LoadSwitch(state.skipServer) || !LoadSwitch(state.running)) {
        return -1;
    }
    char* line = count > 0 ? values[0] : nullptr;
    if (!line) return 0;
    UpperCaseInPlace(line);
    char* number = line + std::strspn(line, " ");
    if (*number == '\0') return 0;
    char* numberEnd = number + std::strcspn(number, " ");
    if (*numberEnd == '\0' || numberEnd[1] == '\0') return 0;
    GroupEntry& group = context.group;
    // Read whole or not at all: a guessed number would fetch some other article.
    const std::optional<uint64_t> article =
        ExactDecimal(std::string_view(number, static_cast<size_t>(numberEnd - number)));
    if (!article) {
        ReportGroupError(engine, group.name + TextOf(EngineText::kUnreadableArticle));
        return -1;
    }
    char* subject = numberEnd + 1;
    try {
        if (engine.Notify<&EngineCallbacks::onSubject>(group.first, group.last, *article, subject) <
            0) {
            return 0;
        }
        ArticleRecord record = MakeArticleRecord(subject, group.name, *article);
        record.messageId = MessageIdOf(context.messageIds, *article);
        std::unique_ptr<PostJob> job;
        if (AddToPost(engine.pending(), std::move(record), job) != 0) return 0;
        job->server = context.server;
        job->group = group.name;
        engine.jobs().Queue(std::move(job));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return LoadSwitch(state.running) ? 0 : -1;
}

int ScanGroup(Engine& engine, BufferSocket& connection, GroupEntry& g, int serverIndex,
              std::span<char> lineBuffer) {
    if (int selected = SelectGroup(connection, g.name.c_str(), g.first, g.last); selected < 0) {
        ReportGroupError(engine, selected == kUnreadableGroupReply
                                     ? g.name + TextOf(EngineText::kUnreadableGroupReply)
                                     : g.name);
        return 0;
    }
    if (g.first > g.last) ReportGroupError(engine, TextOf(EngineText::kIllegalGroupState) + g.name);
    engine.Notify<&EngineCallbacks::onGroup>(g.name.c_str(), &g.first, &g.last);
    g.count = g.last - g.first;
    // A listing is held whole while the subjects are read: a range too large for that has no
    // Message-IDs, and its parts are fetched from the scanned server alone.
    const MessageIdListing messageIds =
        BackupServerEnabled(engine) && g.last - g.first < kMostListedMessageIds
            ? ListMessageIds(engine, connection, g.first, g.last, lineBuffer)
            : MessageIdListing{};
    ScanContext context{engine, serverIndex, g, connection, &messageIds};
    const int result = ScanHeaders(
        engine, connection, g.first, g.last,
        [&context](int count, char** values) { return HandleHeaderLine(count, values, context); },
        lineBuffer);
    if (result == kListingPastItsRange) {
        ReportGroupError(engine, g.name + " - listing longer than its range, ended after " +
                                     std::to_string(ListingBound(g.first, g.last)) + " lines");
    }
    if (result == kListingLineWithoutEnd) {
        ReportGroupError(engine, g.name + " - listing line longer than " +
                                     std::to_string(kMaxListingLineBytes) +
                                     " bytes, listing ended");
    }
    return result;
}

}  // namespace gw
