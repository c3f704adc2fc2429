// How the engine and the download path fail: an EngineFailure is what onError receives, the code
// and the text, and EngineResult<T> is a value or the failure that took its place. The socket
// library's exceptions (the library's own interface) are caught once, where a connection is
// made (TryConnect), and become failures there.
//
// The engine's fixed texts are all in one table (EngineText); texts with a name or a number in
// them are made from its entries.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform/expected.h"

class BufferSocket;

namespace gw {

class Engine;

struct EngineFailure {
    EngineError code;
    std::string text;  // empty: onError gets a null text
};

template <typename T>
using EngineResult = Expected<T, EngineFailure>;

enum class EngineText {
    kRunFailed,
    kWorkerFailed,
    kUnexpectedError,  // followed by what the exception said
    kNoDigest,
    kTerminated,
    kReadError,
    kNoMoreData,
    kNoFileInFirstLines,
    // A failed connection of the engine thread, each with the server's name for %s.
    kServerRefused,
    kServerTimedOut,
    kServerClosed,
    kServerFailed,
    // A failed connection of a worker.
    kWorkerRefused,
    kWorkerTimedOut,
    kWorkerFailedToConnect,
    kUnreadableGroupReply,  // follows the group's name
    kUnreadableArticle,     // follows the group's name
    kIllegalGroupState,     // followed by the group's name
};

const char* TextOf(EngineText text);

// Hands the failure to the engine's onError.
void Report(const Engine& engine, const EngineFailure& failure);

// Why a connection was not made.
enum class ConnectFault {
    kRefused,   // nothing listens at the address
    kTimedOut,  // no answer to the connect
    kClosed,    // no greeting, or one that is not 2xx
    kLogin,     // the server refused the account (already reported, code 8)
    kTls,       // the TLS session was refused; the failure's text says why and what to do
    kOther,     // the name did not resolve, a firewall failed, the connection broke
};

struct ConnectFailure {
    ConnectFault fault;
    std::string tlsText;  // for kTls: the refusal's text (engine/tls_refusal.h)
};

// How a failed attempt is reported (code 0): by the engine thread, with %s for the server's
// name, and by a worker.
struct ConnectTexts {
    EngineText run;
    EngineText worker;
};
ConnectTexts TextsOf(ConnectFault fault);

// A ready connection to the server (ConnectServer), or why there is none.
Expected<std::unique_ptr<BufferSocket>, ConnectFailure> TryConnect(Engine& engine,
                                                                   const ServerEntry& server);

}  // namespace gw
