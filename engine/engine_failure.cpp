/*
 * Holds the engine's fixed message texts and turns connection faults into failures that can be
 * reported. TextOf indexes one table whose rows a compile-time check keeps in EngineText order.
 * TextsOf picks the engine-thread text and the worker text for a connection fault, and Report
 * forwards a failure's code and text to onError. TryConnect wraps ConnectServer so that any
 * exception it throws comes back as a ConnectFailure value instead of leaving the caller.
 */
#include "engine/engine_failure.h"

#include <array>

#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/tls_refusal.h"
#include "sockets/sockets.h"
#include "sockets/tls.h"

namespace gw {
namespace {

struct TextRow {
    EngineText id;
    const char* text;
};

// The trailing spaces are the texts' own: the front end shows them as they are.
constexpr std::array kTexts{
    TextRow{EngineText::kRunFailed, "Engine Run Ended by an Unexpected Error"},
    TextRow{EngineText::kWorkerFailed, "Download Abandoned, Unexpected Error"},
    TextRow{EngineText::kUnexpectedError, "Download Abandoned, Unexpected Error: "},
    TextRow{EngineText::kNoDigest, "RIPEMD-160 Not Available: Duplicate Content Is Not Detected"},
    TextRow{EngineText::kTerminated, "User Terminated Download"},
    TextRow{EngineText::kReadError, "Error Reading Data"},
    TextRow{EngineText::kNoMoreData, "No More Data"},
    TextRow{EngineText::kNoFileInFirstLines, "No File in the First 199 Lines of Post"},
    TextRow{EngineText::kServerRefused, "Server: %s Refused connection "},
    TextRow{EngineText::kServerTimedOut, "Server: %s Connection Timed out"},
    TextRow{EngineText::kServerClosed, "Server: %s Closed Connection"},
    TextRow{EngineText::kServerFailed, "Server: %s Connection Failed "},
    TextRow{EngineText::kWorkerRefused, "Refused connection In Download thread   "},
    TextRow{EngineText::kWorkerTimedOut, "Server Connection Timed out In Download thread  "},
    TextRow{EngineText::kWorkerFailedToConnect, "Server Connection Failed In Download thread  "},
    TextRow{EngineText::kUnreadableGroupReply, " - GROUP reply without readable article numbers"},
    TextRow{EngineText::kUnreadableArticle, " - listing line without a readable article number"},
    TextRow{EngineText::kIllegalGroupState, " Illegal Group state Record ID's invalid: "},
};

// Makes the build fail when a row is added, removed or reordered without the enum, since TextOf
// indexes by the enum's value with no lookup.
constexpr bool EveryTextInItsPlace() {
    for (size_t k = 0; k < kTexts.size(); ++k) {
        if (static_cast<size_t>(kTexts[k].id) != k) return false;
    }
    return true;
}
static_assert(EveryTextInItsPlace(), "one row per EngineText, in the enum's order");

}  // namespace

const char* TextOf(EngineText text) {
    // Valid only for the enum's named values, which the static_assert ties one to one to rows.
    return kTexts[static_cast<size_t>(text)].text;
}

ConnectTexts TextsOf(ConnectFault fault) {
    switch (fault) {
        case ConnectFault::kRefused:
            return {EngineText::kServerRefused, EngineText::kWorkerRefused};
        case ConnectFault::kTimedOut:
            return {EngineText::kServerTimedOut, EngineText::kWorkerTimedOut};
        // A closed connection gets its own engine-thread text, but workers share the generic
        // failed-to-connect text with the default case.
        case ConnectFault::kClosed:
            return {EngineText::kServerClosed, EngineText::kWorkerFailedToConnect};
        // Reached by kLogin, kTls and kOther, which all get the generic failed texts.
        default:
            return {EngineText::kServerFailed, EngineText::kWorkerFailedToConnect};
    }
}

void Report(const Engine& engine, const EngineFailure& failure) {
    // An empty text is passed as null, which onError's slot allows.
    engine.Notify<&EngineCallbacks::onError>(static_cast<int>(failure.code),
                                             failure.text.empty() ? nullptr : failure.text.c_str());
}

Expected<std::unique_ptr<BufferSocket>, ConnectFailure> TryConnect(Engine& engine,
                                                                   const ServerEntry& server) {
    try {
        return ConnectServer(engine, server);
    } catch (const TlsSession::Fail& refused) {
        return Failure(ConnectFailure{ConnectFault::kTls, TlsRefusalText(server, refused)});
    } catch (const InterSocket::ConnectRefused&) {
        return Failure(ConnectFailure{ConnectFault::kRefused, {}});
    } catch (const InterSocket::ConnectTimedOut&) {
        return Failure(ConnectFailure{ConnectFault::kTimedOut, {}});
    } catch (const ConnectClosed&) {
        return Failure(ConnectFailure{ConnectFault::kClosed, {}});
    } catch (const AuthFailed&) {
        return Failure(ConnectFailure{ConnectFault::kLogin, {}});
    } catch (...) {
        // Every other exception of the socket library, and memory: the attempt failed.
        return Failure(ConnectFailure{ConnectFault::kOther, {}});
    }
}

}  // namespace gw
