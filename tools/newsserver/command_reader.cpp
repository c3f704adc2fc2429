#include "tools/newsserver/command_reader.h"

#include <sys/socket.h>

#include "sockets/sockets.h"

namespace gw::testnews {

void CommandReader::Start() {
    thread_ = std::thread([this] { Read(); });
}

void CommandReader::Stop() {
    if (!thread_.joinable()) return;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Wakes a read that waits for a client who has nothing more to say.
    shutdown(static_cast<int>(socket_.sock()), SHUT_RD);
    thread_.join();
}

void CommandReader::Read() {
    std::vector<Command> batch;
    try {
        Command command;
        while (ReadLine(command)) {
            batch.push_back(std::move(command));
            // Lines that came in together are handed over together, so the session sees all
            // that a client sent at once.
            if (!socket_.HoldsLine() || batch.size() >= kMaxWaiting) Hand(batch);
        }
    } catch (const std::exception&) {
        // Out of memory for a line: the session ends as if the client had closed.
    }
    {
        MutexLock lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

// Reads up to the line feed; a line beyond the limit keeps its first part and drops the rest.
// False at end of stream, a partial line dropped.
bool CommandReader::ReadLine(Command& command) {
    command.line.clear();
    command.too_long = false;
    for (;;) {
        int c = socket_.Getc();
        if (c < 0) return false;
        if (c == '\n') break;
        if (command.line.size() < kMaxCommandLength) {
            command.line += static_cast<char>(c);
        } else {
            command.too_long = true;
        }
    }
    command.arrived = Clock::now();
    if (!command.line.empty() && command.line.back() == '\r') command.line.pop_back();
    return true;
}

void CommandReader::Hand(std::vector<Command>& batch) {
    {
        MutexLock lock(mutex_);
        while (waiting_.size() + batch.size() > kMaxWaiting && !stopping_)
            changed_.wait(lock.native());
        for (Command& command : batch) waiting_.push_back(std::move(command));
    }
    batch.clear();
    changed_.notify_all();
}

std::optional<CommandReader::Command> CommandReader::Next() {
    return Take(true);
}

std::optional<CommandReader::Command> CommandReader::TakeWaiting() {
    return Take(false);
}

std::optional<CommandReader::Command> CommandReader::Take(bool wait) {
    std::optional<Command> command;
    {
        MutexLock lock(mutex_);
        while (wait && waiting_.empty() && !ended_) changed_.wait(lock.native());
        if (waiting_.empty()) return std::nullopt;
        command = std::move(waiting_.front());
        waiting_.pop_front();
    }
    changed_.notify_all();  // the reader may wait for room
    return command;
}

bool CommandReader::ArrivedBefore(Clock::time_point time) const {
    MutexLock lock(mutex_);
    return !waiting_.empty() && waiting_.front().arrived < time;
}

}  // namespace gw::testnews
