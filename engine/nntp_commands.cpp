// The command helpers: reply codes, an engine's SendCommand and GROUP.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "platform/decimal_text.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

constexpr int kFirstSuccessCode = 200;
constexpr int kLastSuccessCode = 299;
constexpr size_t kGroupReplyFields = 4;

bool IsSuccess(int code) {
    return code >= kFirstSuccessCode && code <= kLastSuccessCode;
}

}  // namespace

// Runs of separators give no empty fields: "211 12 3 14\r\n" splits into "211", "12", "3" and
// "14".
std::vector<std::string_view> ReplyFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find_first_of(" \r\n", at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// Leading white space and one sign are skipped; the digits are read up to INT_MAX. A line with no
// digits reads as 0, so code stays as it was and the result is -1. "-211" sets code to -211 and
// returns -1.
int ParseReplyCode(const char* line, int& code) {
    std::string_view text(line);
    size_t at = text.find_first_not_of(" \t\r\n\v\f");
    if (at == std::string_view::npos) return -1;
    bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    int value = static_cast<int>(LeadingDigits(text.substr(at), INT_MAX));
    if (negative) value = -value;
    if (value == 0) return -1;
    code = value;
    return IsSuccess(value) ? 0 : -1;
}

// For the reply "211 1234 3000 4233 alt.x", the fields give count 1234, first 3000 and last 4233,
// and 1234 is returned. Any exception from the send or the read becomes -1.
int SelectGroup(BufferSocket& connection, const char* group, uint64_t& first, uint64_t& last) {
    try {
        SendLine(connection, std::string("group ") + group);
        char reply[kReplyLineLength + 1];
        if (ReadServerLine(connection, reply, kReplyLineLength) < 0) return -1;
        int code = 0;
        if (ParseReplyCode(reply, code) != 0) return -1;
        std::vector<std::string_view> fields = ReplyFields(reply);
        // A 2xx reply with fewer than four fields, such as a bare "211", is -1 rather than
        // kUnreadableGroupReply.
        if (fields.size() < kGroupReplyFields) return -1;
        const std::optional<uint64_t> count = ExactDecimal(fields[1]);
        const std::optional<uint64_t> low = ExactDecimal(fields[2]);
        const std::optional<uint64_t> high = ExactDecimal(fields[3]);
        // first and last are written only once all three numbers have been read.
        if (!count || !low || !high) return kUnreadableGroupReply;
        first = *low;
        last = *high;
        // A count above INT_MAX is capped there, so it still fits the int result.
        return static_cast<int>(std::min<uint64_t>(*count, INT_MAX));
    } catch (...) {
        return -1;
    }
}

}  // namespace gw

// Gathers the variadic arguments and hands them to the va_list form.
int gw::Engine::SendCommand(BufferSocket* connection, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = SendCommand(connection, format, args);
    va_end(args);
    return result;
}

int gw::Engine::SendCommand(BufferSocket* connection, const char* format, va_list args) {
    if (!connection || !format) return -1;
    char command[kCommandLength];
    // A command longer than kCommandLength - 1 characters is cut off at that length.
    std::vsnprintf(command, sizeof command, format, args);
    int code = 0;
    // Only the 0 or -1 result is passed on; the reply code read into code is dropped here.
    return Request(*connection, command, code);
}

// Every command sent this way reaches onDetail together with its reply, through ReadReply.
int gw::Engine::Request(BufferSocket& connection, const char* command, int& code) {
    code = 0;
    if (!Send(connection, command)) return -1;
    char reply[kReplyLineLength + 1];
    return ReadReply(connection, command, code, reply);
}

bool gw::Engine::Send(BufferSocket& connection, const char* command) {
    try {
        SendLine(connection, command);
    } catch (...) {
        // A connection that cannot be written to is reported by the result, as a refusal is.
        return false;
    }
    return true;
}

int gw::Engine::ReadReply(BufferSocket& connection, const char* command, int& code, char* reply) {
    code = 0;
    // A failed read leaves code at 0 and sends nothing to onDetail.
    if (ReadServerLine(connection, reply, kReplyLineLength) < 0) return -1;
    // The reply may be shown through printf-style formatting.
    std::replace(reply, reply + std::strlen(reply), '%', ' ');
    Notify<&EngineCallbacks::onDetail>(command, static_cast<const char*>(reply));
    return ParseReplyCode(reply, code);
}
