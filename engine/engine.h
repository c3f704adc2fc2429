// The download engine's control interface, as the front end sees it: the DE_ functions act on
// the process engine (engine_api/process_engine.h), which the program makes at its start.
//
// The front end fills the server and group lists, sets the switches and starts a run with
// DE_StartEngine and a table of event functions. The run happens on an engine thread of its
// own: for every server and every group it connects, selects the group, scans the subjects,
// assembles multi-part posts and queues every complete post for the download workers. All it
// has to say arrives through the EngineCallbacks table, whose functions are called on the engine
// thread and on the worker threads, possibly at the same time.
//
// Threads: every function here is called by the front end on its own thread. While a run is in
// progress only the switches (DE_SetSpam, DE_SetRecycle, DE_SetMaxThreads, DE_SetReadTimeout,
// DE_SetMaxPendingPosts, DE_SetWriteBlockSize, DE_SetMaxFileSize), DE_SkipGroup, DE_SkipServer,
// DE_StopEngine and the worker controls may be used; the functions that change the server and group
// lists refuse (-1, nothing changed) while a run or a download is in progress.
//
// Output files: a file is written under a temporary name in its final directory, "." + its
// final name + ".gwpart", and renamed to the final name only once it is complete; a failed
// download removes its temporary file. Temporary files left by a killed process are removed
// from a directory the first time a worker of a later process creates a file there.
//
// Ownership: the engine owns the server and group lists and copies every text it is given.
// DE_GetServer hands out the live entry, which the front end may edit (user, password, port)
// while no run and no download is in progress; a worker works from its own copy.
#pragma once

#include <cstdint>
#include <string>

class BufferSocket;

namespace gw {

inline constexpr int kWorkerCount = 6;  // download workers
// Article requests a worker keeps outstanding on one connection unless the server says otherwise.
inline constexpr uint32_t kDefaultPipeline = 8;
inline constexpr uint32_t kMaxPipeline = 64;
inline constexpr uint16_t kDefaultNntpPort = 119;

}  // namespace gw

// One configured news server.
struct ServerEntry {
    std::string host;      // host name or dotted address; also the name shown in messages
    std::string user;      // AUTHINFO account; empty when none
    std::string password;  // AUTHINFO password; empty when none
    uint16_t port = gw::kDefaultNntpPort;
    bool tls = false;    // TLS from the first byte (usually port 563)
    std::string tlsPin;  // SHA-256 of a trusted self-signed certificate, hex; empty when none
    uint32_t level = 0;  // 0: a main server; 1 and up: a backup, asked in that order
    // At most this many workers hold a connection to it at once.
    uint32_t connections = gw::kWorkerCount;
    bool enabled = true;
    // At most this many article requests outstanding on one connection; 1 waits for each reply.
    uint32_t pipeline = gw::kDefaultPipeline;
};

// One subscribed group and the range of article numbers to scan in it. Article numbers are
// carried whole: large groups are numbered past 2^32.
struct GroupEntry {
    std::string name;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t count = 0;  // last - first, set just before the scan
};

extern "C" {

// The event table. Every slot may be empty; an empty slot is skipped. Results are ignored
// except where noted.
struct EngineCallbacks {
    int (*onError)(int code, const char* text);  // codes below; text may be null
    int (*onEngineStarted)();                    // first act of a run, on the engine thread
    int (*onEngineStopped)();                    // last act of a run, after running is cleared
    int (*onServer)(const char* host);           // before each series of connection attempts
    int (*reserved5)();                          // never called
    int (*onDetail)(const char* command, const char* reply);  // after each DE_SendCommand
    // After the group has been selected; may change first and last, and the scan uses them.
    int (*onGroup)(const char* group, uint64_t* first, uint64_t* last);
    // Once per scanned header line. Negative rejects the line; the subject may be shortened in
    // place.
    int (*onSubject)(uint64_t first, uint64_t last, uint64_t article, char* subject);
    int (*reserved9)();  // never called
    // Before a worker creates an output file: negative skips the post, otherwise the full path
    // must have been written into outputPath (512 bytes). An empty fileName with zero parts is
    // the worker's end-of-post notice, with the post's last output path; its `lines` is
    // kPostCompleted when every file of the post was completed under its final name,
    // kPostIncomplete otherwise (failed, skipped, duplicate, terminated).
    int (*onFile)(const char* group, const char* subject, const char* fileName, char* outputPath,
                  int parts, uint32_t lines, int worker);
    int (*onProgress)(uint32_t linesReceived, uint32_t linesExpected, int worker);
};

// The `lines` argument of the end-of-post notice.
enum PostOutcome {
    kPostIncomplete = 0,
    kPostCompleted = 1,
};

// Codes passed to onError.
enum EngineError {
    kErrorConnect = 0,         // one connection attempt failed; text says why
    kErrorGroup = 3,           // a group was not selected, or its range is inverted
    kErrorMissingArticle = 4,  // the server lacks an article it announced
    kErrorPostAbandoned = 5,   // the download of a post was abandoned; text says why
    kErrorOutputFile = 6,      // an output file was not created or written
    kErrorNoMemory = 7,        // memory for the run was not available
    kErrorLogin = 8,           // the server refused the account or password
    kErrorWorkingFile = 9,     // sigfile.dat or HEADERS.LOG is not used; text says which and why
    // A TLS session with the server could not be started (its certificate was refused, or the
    // handshake failed); text names the server, the reason and what to do. Unlike code 0 it is
    // not followed by another attempt: it ends that connection's attempts at once.
    kErrorTlsRefused = 10,
    // A file of an NZB job ended damaged or was not created, or an article of it is missing;
    // text says which and why.
    kErrorNzbFile = 11,
    // A server could not be reached for articles fetched by Message-ID: it is not asked again
    // until the next run. Said once per run and server; text names it and why.
    kErrorServerDown = 12,
    // A file of an NZB job took articles from other servers than the first one asked; text
    // says how many came from each.
    kNzbArticleSources = 13,
    // A server answered requests sent ahead wrongly and is sent one at a time until the next
    // run; text names it and what it did. Said once per run and server.
    kServerPipelining = 14,
};

// Starts a run: 0, or -1 when no server or no group is configured, a run is still in
// progress, or the thread could not be started. The table is copied.
int DE_StartEngine(const EngineCallbacks* callbacks);
// Asks the run to end: the scan stops after the next post it completes, the engine thread after
// its next connection. Queued downloads go on.
void DE_StopEngine();
// Non-zero creates (truncates) ./gleanwire.log and keeps it open; zero closes it.
void DE_SetDebug(int on);
int DE_SetSpam(int limit);  // cross-post limit for article retrieval; 0: none. Returns limit.
int DE_SetRecycle(int on);  // start another pass after each pass. Returns the flag.
void DE_SkipGroup();        // abandon the group being scanned
// Abandon the server being worked on; only when more than one server is configured.
// Returns the number of servers.
int DE_SkipServer();
// Seconds a read from a news server may wait without receiving a byte before the connection
// counts as cut (default kDefaultReadTimeoutSeconds; below 1 means 1). Returns the value set.
int DE_SetReadTimeout(int seconds);
// Most incomplete posts kept between scans (default kDefaultMaxPendingPosts; below 1 means 1);
// the oldest beyond it are dropped at the next scan. Returns the value set.
int DE_SetMaxPendingPosts(int count);
// Bytes of decoded data each download collects before writing them to its file (default
// kDefaultWriteBlockBytes, kept between kMinWriteBlockBytes and kMaxWriteBlockBytes); one such
// buffer per download in progress. Takes effect with the next post. Returns the value set.
int DE_SetWriteBlockSize(int bytes);
// Largest output file in bytes (kNoFileSizeLimit, the default, for none): a file that grows past
// it is abandoned at once (code 5) and deleted. Takes effect with the next post. Returns 0.
int DE_SetMaxFileSize(uint32_t bytes);
// Times an article fetched by Message-ID is asked again of the same server after its transfer
// was cut or timed out, with a short pause before each, before the next server is asked
// (default kDefaultTransferRetries; below 0 means 0). Returns the value set.
int DE_SetTransferRetries(int count);

// The list functions below return -1 and change nothing while a run or a download is in
// progress.
int DE_AddGroup(const char* name);  // appends; 0, or -1 when out of memory
int DE_DelGroup(const char* name);  // removes the first exact match; -1 when none
int DE_FlushGroups();
// Appends a server; a null or empty account or password stays empty, port 0 becomes 119.
int DE_AddServer(const char* host, const char* user, const char* password, int port);
int DE_GetServer(int index, ServerEntry** entry);  // -1 for an index outside the list
int DE_FlushServers();
int DE_AddHeaders(const char* name);  // -1 when 40 names are listed
int DE_FlushHeaders();                // -1 when the list was already empty

// Download workers.
int DE_SetMaxThreads(int count);  // workers whose index is below count take jobs
int DE_GetMaxThreads();
int DE_GetThreads();                   // posts queued or being downloaded
uint32_t DE_BytesReceived();           // all workers' body bytes, wrapping
uint32_t DE_BackupArticles();          // articles of the last run fetched from backup servers
int DE_DownloadPause();                // hold count before the call
int DE_DownloadResume();               // hold count before the call
int DE_TerminateDownload(int worker);  // abandon worker 0-5's current post
// Bytes of article text per second for all workers together (0, the default: no limit); takes
// effect at once, also for downloads in progress. Returns 0.
int DE_SetSpeedLimit(uint32_t bytesPerSecond);
uint32_t DE_GetSpeedLimit();

// Fetches the server's full group list from server 0, handing each line to lineFn (null after
// the last). A negative result from lineFn stops the listing. 0, or -1 when the connection
// ended early; connection failures are thrown as the socket library's exceptions (a refused
// TLS server as TlsSession::Fail) or as ConnectClosed / AuthFailed.
int DE_DownloadGroups(const char* host, int (*lineFn)(const char* line));
// Sends one printf-style command line and reads the first reply line, which goes to onDetail.
// 0 for a 2xx reply, -1 otherwise; never throws.
int DE_SendCommand(BufferSocket* connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Replaces the SOCKS firewall settings; a null argument keeps its setting. Returns 0. The
// firewall is handed to the socket library once, at the first connection the process engine
// makes while a firewall host is set.
int NNTP_ConnectInstall(const char* host, const char* user, const char* password);

}  // extern "C"

namespace gw {

inline constexpr int kDefaultReadTimeoutSeconds = 120;
inline constexpr int kDefaultTransferRetries = 3;
inline constexpr int kDefaultMaxPendingPosts = 100000;
inline constexpr int kDefaultWriteBlockBytes = 256 * 1024;
inline constexpr int kMinWriteBlockBytes = 8 * 1024;  // more than any line decodes to
inline constexpr int kMaxWriteBlockBytes = 16 * 1024 * 1024;
inline constexpr uint32_t kNoFileSizeLimit = 0xFFFFFFFFu;

}  // namespace gw
