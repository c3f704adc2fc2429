/*
 * Writes the first lines of every response and the HTML page preamble into a ResponseWriter.
 * SendStatus looks up the reason phrase in a fixed table, formats the current time as an HTTP date
 * and writes the status, Date and Server lines. SendPageHeader adds a content type, the blank line
 * that ends the headers and the page's opening markup, so callers append body rows right after it.
 */
#include "web/http_response.h"

#include <array>
#include <cstdio>

#include "web/response_writer.h"

namespace gw::web {
namespace {

struct Status {
    unsigned code;
    const char* reason;
};

// Searched in order by ReasonPhrase; a code missing here, 418 for example, makes SendStatus write
// nothing.
constexpr std::array<Status, 37> kStatuses = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
}};

constexpr const char* kProtocolVersion = "1.1";
constexpr const char* kServerName = "Zizevir Udezivozuz";
// Indexed by struct tm's tm_wday (0 is Sunday) and tm_mon (0 is January).
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kFirstTmYear = 1900;

}  // namespace

const char* ReasonPhrase(unsigned code) {
    for (const Status& status : kStatuses) {
        if (status.code == code) return status.reason;
    }
    return nullptr;
}

std::string FormatHttpDate(std::time_t t) {
    std::tm utc{};
    // gmtime_r fills a struct owned by the caller, so concurrent calls do not share the static
    // buffer that gmtime uses.
    gmtime_r(&t, &utc);
    char text[64];
    // A tm_year of 97 prints 1997; with a four-digit year the result is 29 characters, well inside
    // the buffer.
    std::snprintf(text, sizeof text, "%s, %02u %s %u %02u:%02u:%02u GMT", kWeekdays[utc.tm_wday],
                  static_cast<unsigned>(utc.tm_mday), kMonths[utc.tm_mon],
                  static_cast<unsigned>(utc.tm_year + kFirstTmYear),
                  static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                  static_cast<unsigned>(utc.tm_sec));
    return text;
}

int SendStatus(ResponseWriter& out, unsigned code) {
    const char* reason = ReasonPhrase(code);
    // Checked before anything is written, so an unknown code leaves the writer untouched.
    if (reason == nullptr) return -1;
    out.Printf("HTTP/%s %u %s \r\n", kProtocolVersion, code, reason);
    out.Printf("Date: %s\r\n", FormatHttpDate(std::time(nullptr)).c_str());
    out.Printf("Server: %s\r\n", kServerName);
    return 0;
}

void SendPageHeader(ResponseWriter& out) {
    // 200 is in the table, so SendStatus returns 0 here.
    SendStatus(out, 200);
    // No Content-Length is sent; the blank line ends the headers and the body runs until the
    // connection closes.
    out.Append("Content-type:text/html\r\n");
    out.Append("\r\n");
    out.Append("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n");
    out.Append("<html><head><title>Gleanwire Web Server </title></head>\r\n");
    out.Append("<h2><center> Gleanwire NNTP Binary Server </h2><hr>\r\n");
    out.Append(
        "<BODY BGCOLOR=\"#000000\" TEXT=\"white\" link=\"yellow\" VLINK=\"#7f7f7f\">"
        "<font size=\"2\" face=\"arial\">\r\n");
}

}  // namespace gw::web
