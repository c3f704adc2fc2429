// One NNTP conversation of the test news server, from the greeting to QUIT, end of stream, an
// injected cut or a server stop. Runs on the connection's own thread, with a reader thread of its
// own that takes the commands in as they arrive; replies go out one after another, in the order
// of the commands. The host it reports to is shared by all sessions and must be thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/newsserver/command_reader.h"
#include "tools/newsserver/command_timing.h"
#include "tools/newsserver/fault_plan.h"
#include "tools/newsserver/message_id_index.h"
#include "tools/newsserver/reply_writer.h"
#include "tools/newsserver/spool_reader.h"

class BufferSocket;

namespace gw::testnews {

class SessionHost {
  public:
    virtual ~SessionHost() = default;
    virtual FaultPlan Faults() const = 0;
    virtual void RecordCommand(int connection_id, std::string command, CommandTiming timing) = 0;
    // Waits for the given time; false when the server is stopping.
    virtual bool Pause(std::chrono::milliseconds delay) = 0;
};

// The command line as recorded: the password of AUTHINFO PASS replaced by "****".
std::string MaskedCommand(std::string_view line);

class NntpSession {
  public:
    // Longer lines are refused with 500.
    static constexpr size_t kMaxCommandLength = CommandReader::kMaxCommandLength;

    NntpSession(BufferSocket& socket, const SpoolReader& spool, MessageIdIndex& message_ids,
                SessionHost& host, int connection_id);

    void Run();  // never throws; the caller closes the socket afterwards

    size_t bytes_sent() const { return writer_.bytes_sent(); }

  private:
    enum class Next { kContinue, kClose };
    enum class ArticlePart { kWhole, kHead, kBody, kStatus };  // ARTICLE, HEAD, BODY, STAT

    void Converse(CommandReader::Clock::time_point accepted);
    void TakeFaults();
    bool WaitUntil(CommandReader::Clock::time_point time);
    Next Answer(const CommandReader::Command& command);
    Next Handle(const std::string& line);
    Next Dispatch(const std::string& verb, const std::vector<std::string>& args);

    void Greet();
    void StaySilent();
    void Group(const std::vector<std::string>& args);
    void Xhdr(const std::vector<std::string>& args);
    void List(const std::vector<std::string>& args);
    void SendArticle(const std::vector<std::string>& args, ArticlePart part);
    void SendArticleById(const std::string& id, ArticlePart part);
    void SendFound(const FaultPlan::ArticleKey& key, uint64_t number, const std::string& id,
                   const SpoolArticle& article, ArticlePart part);
    void AuthInfo(const std::vector<std::string>& args);
    bool NeedsLogin(const std::string& verb) const;
    std::optional<uint64_t> ArticleArgument(const std::vector<std::string>& args);

    BufferSocket& socket_;
    const SpoolReader& spool_;
    MessageIdIndex& message_ids_;
    SessionHost& host_;
    const int connection_id_;
    ReplyWriter writer_;
    CommandReader commands_;
    FaultPlan faults_;  // copy taken at each command
    std::string group_;
    std::optional<uint64_t> current_article_;
    std::string user_;
    bool logged_in_ = false;
};

}  // namespace gw::testnews
