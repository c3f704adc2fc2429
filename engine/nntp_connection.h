// NNTP connections to the servers of the engine's list, and the command helpers all NNTP
// traffic goes through.
//
// A connection handed out is ready for reader commands: greeting accepted, reader mode asked
// for, login done when the server entry has both an account and a password. Its receiver owns
// it. Connections are made on the engine thread, the workers and a front-end thread at once;
// each connection is then used by one thread only. The command helpers return -1 rather than
// throw. Every read is bounded (engine/server_read.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BufferSocket;
struct ServerEntry;

namespace gw {

class Engine;

// The server sent no greeting, or one that is not 2xx.
class ConnectClosed {};
// The server refused the login, or the connection ended during it.
class AuthFailed {};

inline constexpr int kConnectAttempts = 10;
inline constexpr int kGreetingLength = 256;
inline constexpr int kReplyLineLength = 512;
inline constexpr int kCommandLength = 1024;
inline constexpr size_t kMaxShownHostLength = 127;

// Names a PEM file of CA certificates that TLS servers are verified against instead of the
// system's trust store (a private CA, or the tests' own); unset in normal use.
inline constexpr char kTrustedCaVariable[] = "GLEANWIRE_TLS_CA_FILE";

// A ready connection to the server at the index of the engine's list; null for an index outside
// the list. A server entry with `tls` set is spoken to over TLS from the first byte (after the
// SOCKS exchange when a firewall is installed). Throws ConnectClosed, AuthFailed,
// TlsSession::Fail (its text names the reason) or the socket library's exceptions.
std::unique_ptr<BufferSocket> ConnectServer(Engine& engine, int serverIndex);
// The same for a server entry the caller holds (a worker's own copy).
std::unique_ptr<BufferSocket> ConnectServer(Engine& engine, const ServerEntry& server);

// Who connects: the engine thread, whose failure texts name the server, or a worker.
enum class Connector { kRun, kWorker };

// ConnectServer with up to kConnectAttempts attempts, each failure reported to onError (code 0)
// and followed by the retry pause; null after the last, or at once when the engine is being
// destroyed. A TLS refusal is reported once (code kErrorTlsRefused, engine/tls_refusal.h) and
// ends the attempts at once.
std::unique_ptr<BufferSocket> ConnectWithRetry(Engine& engine, const ServerEntry& server,
                                               Connector who);
// The engine thread's connection to the server at the index, announced to onServer first.
std::unique_ptr<BufferSocket> ConnectWithRetry(Engine& engine, int serverIndex);

// AUTHINFO USER and PASS, sent directly so that they never reach onDetail. Throws AuthFailed
// (after onError code 8 when the server refused).
void Authenticate(Engine& engine, BufferSocket& connection, const std::string& user,
                  const std::string& password);

// The leading number of a reply line into `code` (left alone when it reads as 0); 0 when it is
// 200-299, else -1.
int ParseReplyCode(const char* line, int& code);
// The fields of a reply line, split at spaces and line ends.
std::vector<std::string_view> ReplyFields(std::string_view line);

// SelectGroup's result for a 2xx GROUP reply whose count or article numbers are not plain
// decimal numbers within 64 bits (negative, letters, too long): nothing is guessed from it.
inline constexpr int kUnreadableGroupReply = -2;

// GROUP: the article count from the reply (at most INT_MAX) and the group's first and last
// article numbers, or -1 (refused, or no reply), or kUnreadableGroupReply; first and last are
// untouched on failure.
int SelectGroup(BufferSocket& connection, const char* group, uint64_t& first, uint64_t& last);

// Sends one command line (CR LF appended) straight to the server.
void SendLine(BufferSocket& connection, const std::string& text);

}  // namespace gw
