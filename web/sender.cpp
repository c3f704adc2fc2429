/*
 * Keeps answers that wait on slow clients on one epoll thread. Take queues a connection under the
 * mutex and wakes the loop, and Adopt moves the queue into held_ and registers each descriptor.
 * Advance drives a connection's AnswerTail on readiness and drops it once Done, while CloseExpired
 * drops any past its deadline. A Sending tail waits for EPOLLOUT with the send bound; any other
 * stage waits for EPOLLIN with kDrainBound.
 */
#include "web/sender.h"

#include <sys/epoll.h>

#include "web/send_file.h"
#include "web/web_timing.h"

namespace gw::web {
namespace {

uint32_t EventsFor(AnswerTail::Stage stage) {
    return stage == AnswerTail::Stage::Sending ? EPOLLOUT : EPOLLIN;
}

Clock::time_point DeadlineFor(AnswerTail::Stage stage, Clock::time_point now) {
    if (stage == AnswerTail::Stage::Sending) return now + CurrentWebTiming().sendBound;
    return now + kDrainBound;
}

}  // namespace

void Sender::Take(HeldConnection connection, AnswerTail tail) {
    {
        MutexLock lock(mutex_);
        incoming_.push_back({std::move(connection), std::move(tail), {}});
    }
    loop_.Wake();
}

void Sender::Run() {
    BlockBrokenPipeSignal();
    loop_.Run({.ready = [this](int fd) { Advance(fd); },
               .woken = [this] { Adopt(); },
               .tick = [this](Clock::time_point now) { CloseExpired(now); }});
}

void Sender::Adopt() {
    std::vector<Pending> taken;
    {
        MutexLock lock(mutex_);
        // Swapping empties incoming_ under the lock, so registration runs without holding it and
        // Take is not kept waiting.
        taken.swap(incoming_);
    }
    const auto now = Clock::now();
    for (Pending& pending : taken) {
        const int fd = pending.connection.fd();
        const AnswerTail::Stage stage = pending.tail.stage();
        if (!loop_.Watch(fd, EventsFor(stage))) continue;  // refused: the connection closes
        pending.deadline = DeadlineFor(stage, now);
        held_.emplace(fd, std::move(pending));
    }
}

void Sender::Advance(int fd) {
    auto found = held_.find(fd);
    if (found == held_.end()) return;
    Pending& pending = found->second;
    const AnswerTail::Stage before = pending.tail.stage();
    const off_t sentBefore = pending.tail.sent();
    const AnswerTail::Stage stage = pending.tail.Advance(fd);
    if (stage == AnswerTail::Stage::Done) {
        held_.erase(found);
        return;
    }
    // The deadline moves only on progress, meaning a change of stage or more bytes sent; a
    // readiness event that sends nothing leaves the old deadline standing.
    if (stage != before) loop_.Change(fd, EventsFor(stage));
    if (stage != before || pending.tail.sent() != sentBefore)
        pending.deadline = DeadlineFor(stage, Clock::now());
}

void Sender::CloseExpired(Clock::time_point now) {
    for (auto it = held_.begin(); it != held_.end();) {
        Pending& pending = it->second;
        if (pending.deadline > now) {
            ++it;
            continue;
        }
        // Only a connection cut while still sending its body is reset; one in another stage is
        // just closed when erased.
        if (pending.tail.stage() == AnswerTail::Stage::Sending) pending.connection.ResetOnClose();
        it = held_.erase(it);
    }
}

}  // namespace gw::web
