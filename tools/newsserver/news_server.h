// A small NNTP server for tests and demonstrations. It serves the articles of a spool directory
// over loopback: one directory per group, one file per article named by its number (header
// lines, an empty line, the body; LF or CR LF line ends). Articles are read at request time, so
// a test may add articles between runs.
//
// Commands: MODE READER, AUTHINFO USER/PASS, GROUP, XHDR (any header), LIST, ARTICLE, HEAD,
// BODY, STAT (by number in the selected group, or by <message-id> in any group: "0 <id>" as the
// number, 430 for an unknown id), QUIT; anything else, and a command line over 512 bytes, gets
// 500. The Message-ID index is built at Start and picks up articles added later when a client
// asks for an id it does not hold yet. Each connection is served by
// its own thread, at most kMaxConnections at once; a further client gets a 400 greeting and is
// closed. A greeting other than 2xx (SetGreeting) is followed by the close of the connection.
//
// Each connection reads its commands as they arrive, also while earlier ones wait for their
// replies, and answers them strictly in order (unless AnswerPipelinedOutOfOrder).
//
// Fault injection and the records are thread-safe: any thread may call them at any time, also
// while clients are connected; a change applies to the next command a connection handles.
// Start, Stop and the destructor belong to the thread that owns the object.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/newsserver/command_timing.h"

namespace gw::testnews {

class NewsServer {
  public:
    static constexpr size_t kMaxConnections = 16;

    // One accepted connection and every command line it sent, without the line end, in the
    // order they were answered (the order sent, unless AnswerPipelinedOutOfOrder swapped two).
    // The password of AUTHINFO PASS is recorded as "AUTHINFO PASS ****". timings[k] says when
    // commands[k] arrived and when its reply started.
    struct Connection {
        int id = 0;  // 1 for the first connection accepted, then counting up
        std::vector<std::string> commands;
        bool open = false;
        std::vector<CommandTiming> timings;
    };

    explicit NewsServer(std::filesystem::path spool);  // not started
    ~NewsServer();                                     // stops and joins every thread
    NewsServer(const NewsServer&) = delete;
    NewsServer& operator=(const NewsServer&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free port, read it back with port(). May be called
    // again after Stop; the records and faults are kept. Throws std::runtime_error when the
    // port cannot be bound.
    void Start(uint16_t port = 0);
    uint16_t port() const;
    // Closes the listener and every client connection and joins their threads. Idempotent.
    void Stop();

    // Called with one line of text when a connection ends (for the command's stderr), on that
    // connection's thread. Set before Start.
    void SetConnectionLog(std::function<void(std::string_view)> log);
    // Appends every command line a client sends to the file, as "<connection id>\t<line>", the
    // password masked as in Connections(). Set before Start; throws std::runtime_error when the
    // file cannot be opened.
    void SetCommandLog(const std::filesystem::path& file);

    // Fault injection.
    void SetGreeting(int code);  // 200 by default; 201, or a refusal such as 400 or 502
    // Requires AUTHINFO USER/PASS before GROUP, XHDR, LIST, ARTICLE and BODY (480 otherwise).
    void RequireAccount(std::string user, std::string password);
    void RefuseLogins(int code);  // every AUTHINFO PASS gets this code (481 or 482)
    // 423 for ARTICLE/HEAD/BODY/STAT by number, 430 by Message-ID.
    void MissingArticle(const std::string& group, uint64_t number);
    void MissingMessageId(const std::string& id);  // 430 by that id; by number still served
    // ARTICLE/BODY of that article send the status line and at most `bytes` bytes of the text
    // after it (dot line included), then close the connection.
    void CutArticleAfter(const std::string& group, uint64_t number, size_t bytes);
    // The same, but the connection then stays open and silent until the client closes it.
    void StallArticleAfter(const std::string& group, uint64_t number, size_t bytes);
    // Every new connection gets its greeting and then no reply to anything.
    void SilenceAfterGreeting();
    void DelayEveryLine(std::chrono::milliseconds delay);  // before each reply line sent
    // A far server: each reply starts `delay` after its own command arrived, or when the reply
    // before it ends if that is later, so commands sent together wait out their delays at once.
    // The greeting starts `delay` after the connection was accepted. 0 by default; kept by
    // ClearFaults.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Each connection's replies go out at no more than this many bytes a second, in slices a
    // hundredth of a second apart. 0, the default, for no cap; kept by ClearFaults.
    void SetRateLimit(uint64_t bytes_per_second);
    // Faults of pipelining. Out of order: when a reply is due and a further command is waiting,
    // that command is answered first, then the one due. Close after first: when a command
    // arrived before the reply to the one before it was sent, the connection closes right after
    // that reply. A client that waits for each reply before it sends the next never sees either.
    void AnswerPipelinedOutOfOrder();
    void CloseAfterFirstPipelined();
    void InvertGroupRange(const std::string& group);  // GROUP answers "211 n last first"
    // GROUP of the group gets this reply line instead ("211 3 -1 5 alt.x"); the group counts as
    // selected, also when the spool lacks it.
    void ReplyToGroup(const std::string& group, std::string reply);
    // XHDR in the group never ends: made-up lines ("<n> endless listing line <i> (1/2)", numbered
    // on from the range's first) follow the spool's, until the client closes the connection.
    void EndlessListing(const std::string& group);
    // XHDR in the group sends one line that never ends: an article number, then bytes without a
    // line end, until the client closes the connection.
    void EndlessListingLine(const std::string& group);
    // ARTICLE/BODY of the article never end: its longest body line is sent over and over in
    // place of the end line, until the client closes the connection.
    void EndlessArticle(const std::string& group, uint64_t number);
    // LIST also names `count` generated empty groups (see GeneratedGroupName); 0 for none.
    void GenerateGroups(size_t count);
    // Back to a well-behaved server; a required account, the reply delay and the rate cap stay.
    void ClearFaults();

    // Records.
    std::vector<Connection> Connections() const;
    // The most connections that were open at once since Start.
    size_t PeakOpenConnections() const;
    // True once at least n connections have been accepted in all; false after the bound.
    bool WaitForConnectionCount(size_t n, std::chrono::milliseconds bound) const;
    // True once no connection is open; false after the bound.
    bool WaitForAllClosed(std::chrono::milliseconds bound) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gw::testnews
