// The I/O pool against real loopback connections: many requests at once, silent and vanished
// peers, large writes, cancellation by Disconnect and by destruction.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback.h"
#include "sockets/io_channel.h"

namespace gw::test {
namespace {

// One bound for every condition wait, the same length as the receive timeouts in loopback.h.
constexpr auto kBound = std::chrono::seconds(kWaitSeconds);

// One callback invocation: the byte count passed in (-1 on failure) and errno as it was on entry.
struct Completion {
    int bytes;
    int error;  // errno at the call, meaningful for -1
};

// What the callbacks of one request saw; each request has its own.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Completion> calls;  // guarded by mutex

    // Waits up to kBound for the first call and returns false on timeout, so ASSERT_TRUE fails
    // instead of hanging. The predicate also absorbs spurious wakeups.
    bool WaitForCall() {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, kBound, [this] { return !calls.empty(); });
    }
    // Returns a copy taken under the lock, since callbacks append from I/O threads.
    std::vector<Completion> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The completion callback most tests use. errno is read first, before EXPECT_NE or locking can
// change it. context is the Outcome given to Associate.
int Record(void*, OVERLAPPED* scratch, int bytes, void* context) {
    const int error = errno;
    EXPECT_NE(scratch, nullptr);
    auto* outcome = static_cast<Outcome*>(context);
    std::lock_guard lock(outcome->mutex);
    outcome->calls.push_back({bytes, error});
    outcome->done.notify_all();
    return 0;
}

// Associate takes a void* handle, so the descriptor number travels as the pointer value.
void* AsHandle(const UniqueFd& fd) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(fd.get()));
}

// One connection served by an IoChannel: `near` is the channel's end, `far` the test's.
struct Served {
    // near is associated with this Served's own Outcome, so every request on this channel reports
    // there.
    explicit Served(LoopbackListener& listener) {
        std::tie(near, far) = LoopbackPair(listener);
        channel.Associate(AsHandle(near), &outcome);
    }
    UniqueFd near, far;
    Outcome outcome;
    // Declared after outcome and the descriptors, so it is destroyed before them, and a
    // cancellation callback still finds them alive.
    IoChannel channel;
    // Zeroed, and reads are at most 10 bytes, so the received text stays terminated for the
    // std::string comparison.
    char buffer[64] = {};
};

TEST(IoChannelTest, ManyWaitingReadsAllCompleteOnce) {
    constexpr int kRequests = 30;  // more than a pool of twenty would have held
    LoopbackListener listener;
    std::vector<std::unique_ptr<Served>> served;
    // Each Served lives on the heap, so the Outcome address given to Associate stays fixed while
    // the vector grows.
    for (int i = 0; i < kRequests; ++i) {
        served.push_back(std::make_unique<Served>(listener));
        served.back()->channel.Read(served.back()->buffer, 10, Record);
    }
    // All thirty reads are queued before any data is sent, so they are all waiting at once.
    for (int i = 0; i < kRequests; ++i) SendAll(served[i]->far.get(), "reply " + std::to_string(i));
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(served[i]->outcome.WaitForCall());
        const std::string expected = "reply " + std::to_string(i);
        // Exactly one call per request; a request must never complete twice.
        ASSERT_EQ(served[i]->outcome.Calls().size(), 1u);
        EXPECT_EQ(served[i]->outcome.Calls()[0].bytes, static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(served[i]->buffer), expected);
    }
}

// Silent peers outnumber the threads: the one that talks is still served.
TEST(IoChannelTest, SilentPeersDoNotStarveOthers) {
    LoopbackListener listener;
    std::vector<std::unique_ptr<Served>> silent;
    // 2 * kDefaultThreads + 1 silent reads outnumber the threads twice over. If each waiting read
    // held a thread, the talking connection would never be served.
    for (int i = 0; i < 2 * IoChannel::kDefaultThreads + 1; ++i) {
        silent.push_back(std::make_unique<Served>(listener));
        silent.back()->channel.Read(silent.back()->buffer, 10, Record);
    }
    Served talking(listener);
    talking.channel.Read(talking.buffer, 10, Record);
    SendAll(talking.far.get(), "hello");
    ASSERT_TRUE(talking.outcome.WaitForCall());
    EXPECT_EQ(talking.outcome.Calls()[0].bytes, 5);
    // The silent requests must still be pending, not failed or cancelled.
    for (auto& s : silent) EXPECT_TRUE(s->outcome.Calls().empty());
}

TEST(IoChannelTest, DestroyingAWaitingRequestsObjectCancelsIt) {
    LoopbackListener listener;
    Outcome outcome;
    {
        auto [near, far] = LoopbackPair(listener);
        // Declared after the pair, so it is destroyed while the descriptors are still open;
        // cancellation, not a closed socket, must settle the read.
        IoChannel channel;
        channel.Associate(AsHandle(near), &outcome);
        char buffer[16];
        channel.Read(buffer, sizeof buffer, Record);
        EXPECT_TRUE(outcome.Calls().empty());
    }  // the last object: the pool stops and joins its threads
    // The cancelled read reports once, with bytes -1 and errno ECANCELED, and no pool thread
    // remains.
    ASSERT_EQ(outcome.Calls().size(), 1u);
    EXPECT_EQ(outcome.Calls()[0].bytes, -1);
    EXPECT_EQ(outcome.Calls()[0].error, ECANCELED);
    EXPECT_EQ(IoChannel::ThreadCount(), 0);
}

TEST(IoChannelTest, LargeWriteCompletesOnceWithItsWholeLength) {
    LoopbackListener listener;
    Served served(listener);
    // 8 MiB is far more than a socket buffer holds, so the write needs many partial sends yet must
    // report once.
    std::string data(8 << 20, '\0');
    // The value changes both within and across 4096-byte blocks, so a dropped, repeated or
    // reordered chunk alters the received bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    served.channel.Write(data.data(), static_cast<int>(data.size()), Record);
    std::string received;
    received.reserve(data.size());
    SetReceiveTimeout(served.far.get());
    char chunk[65536];
    // Draining the far end is what lets the write finish; the callback is checked only after every
    // byte has arrived.
    while (received.size() < data.size()) {
        ssize_t n = recv(served.far.get(), chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        received.append(chunk, n);
    }
    ASSERT_TRUE(served.outcome.WaitForCall());
    ASSERT_EQ(served.outcome.Calls().size(), 1u);
    EXPECT_EQ(served.outcome.Calls()[0].bytes, static_cast<int>(data.size()));
    EXPECT_TRUE(received == data);
}

TEST(IoChannelTest, ClosedAndVanishedPeersCompleteOnce) {
    LoopbackListener listener;
    Served closed(listener);
    // The far end closes before the read is queued, so the read completes once with 0 bytes, the
    // end of stream.
    closed.far.reset();
    closed.channel.Read(closed.buffer, 10, Record);
    ASSERT_TRUE(closed.outcome.WaitForCall());

    Served vanished(listener);
    // Reset aborts the connection. The large write then fails with ECONNRESET or EPIPE, depending
    // on when the reset is seen.
    Reset(vanished.far);
    std::string data(8 << 20, 'x');
    vanished.channel.Write(data.data(), static_cast<int>(data.size()), Record);
    ASSERT_TRUE(vanished.outcome.WaitForCall());

    IoChannel bare;
    Outcome bareOutcome;
    // Associating a null handle returns -1. A read on that channel still reports once, with EBADF.
    EXPECT_EQ(bare.Associate(nullptr, &bareOutcome), -1);
    char buffer[10];
    bare.Read(buffer, sizeof buffer, Record);

    // A settled request is never reported again, however long its socket stays dead.
    Served later(listener);
    // A later, successful request gives the pool time to look again; the earlier requests must
    // still show a single call each.
    later.channel.Read(later.buffer, 10, Record);
    SendAll(later.far.get(), "x");
    ASSERT_TRUE(later.outcome.WaitForCall());
    ASSERT_EQ(closed.outcome.Calls().size(), 1u);
    EXPECT_EQ(closed.outcome.Calls()[0].bytes, 0);
    ASSERT_EQ(vanished.outcome.Calls().size(), 1u);
    EXPECT_EQ(vanished.outcome.Calls()[0].bytes, -1);
    EXPECT_TRUE(vanished.outcome.Calls()[0].error == ECONNRESET ||
                vanished.outcome.Calls()[0].error == EPIPE)
        << vanished.outcome.Calls()[0].error;
    ASSERT_EQ(bareOutcome.Calls().size(), 1u);
    EXPECT_EQ(bareOutcome.Calls()[0].error, EBADF);
}

TEST(IoChannelTest, DisconnectCancelsWaitingRequestsThenCloses) {
    LoopbackListener listener;
    Served served(listener);
    served.channel.Read(served.buffer, 10, Record);
    // Disconnect takes over the descriptor, hence release(), so near does not close it again. The
    // read is cancelled before Disconnect returns, since its call is checked without waiting.
    EXPECT_EQ(served.channel.Disconnect(static_cast<unsigned int>(served.near.release()), nullptr),
              0);
    ASSERT_EQ(served.outcome.Calls().size(), 1u);
    EXPECT_EQ(served.outcome.Calls()[0].bytes, -1);
    EXPECT_EQ(served.outcome.Calls()[0].error, ECANCELED);
    // ReadToEnd returns empty once the peer's close arrives.
    EXPECT_EQ(ReadToEnd(served.far.get()), "") << "the peer sees the close";
}

// A callback that destroys the last object runs on an I/O thread, which cannot join itself.
TEST(IoChannelTest, LastObjectDestroyedInsideACallback) {
    LoopbackListener listener;
    auto [near, far] = LoopbackPair(listener);
    struct Owner {
        // Heap-allocated so the callback can delete it. Owner is the context, so the callback
        // reaches both the channel and the outcome.
        IoChannel* channel = new IoChannel;
        Outcome outcome;
    } owner;
    owner.channel->Associate(AsHandle(near), &owner);
    char buffer[8];
    owner.channel->Read(buffer, sizeof buffer, [](void*, OVERLAPPED*, int bytes, void* context) {
        auto* o = static_cast<Owner*>(context);
        // The delete runs on an I/O thread, which must not try to join itself. The call is
        // recorded after the delete, so a hang or crash here leaves WaitForCall false.
        delete o->channel;
        std::lock_guard lock(o->outcome.mutex);
        o->outcome.calls.push_back({bytes, 0});
        o->outcome.done.notify_all();
        return 0;
    });
    SendAll(far.get(), "bye");
    ASSERT_TRUE(owner.outcome.WaitForCall());
    EXPECT_EQ(owner.outcome.Calls()[0].bytes, 3);
    // ThreadCount must already read 0 once the call has been seen.
    EXPECT_EQ(IoChannel::ThreadCount(), 0);
}

}  // namespace
}  // namespace gw::test
