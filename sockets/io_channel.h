// IoChannel: reads and writes on sockets performed by a process-wide pool of I/O threads, each
// reported through a completion callback.
//
// One IoChannel object serves one socket (Associate) and holds one request at a time: give it
// a new request only after the callback of the previous one has run. Requests are never
// dropped, however many wait; one poll over every waiting request serves them, so a silent
// peer delays only its own request. Each request completes exactly once, on an I/O thread,
// with the byte count: for a read, what one recv returned (0 when the peer closed); for a
// write, the whole length once all of it has gone. A failure reports -1 with the reason in
// errno (ECANCELED for a request cancelled by Disconnect or by destroying its object).
//
// The first IoChannel of the process starts the pool; copies share it; destroying the last
// one stops and joins its threads. The caller's buffer must stay valid until the callback.
// Objects are used by one thread at a time; the pool may be used from any thread.
#pragma once

#include <cstdint>

// The per-request block the completion callback receives; kept for callers written against
// overlapped I/O. The pool clears it and does not otherwise use it.
struct OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    uint32_t Offset;
    uint32_t OffsetHigh;
    void* hEvent;
};

class IoChannel {
  public:
    // socket is the handle as given to Associate; scratch is the I/O thread's own block.
    using Completion = int (*)(void* socket, OVERLAPPED* scratch, int bytes, void* context);

    static constexpr int kDefaultThreads = 2;
    static constexpr int kDefaultValue = 10;
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;

    // The first object of the process starts `threads` I/O threads (at least one); `value` is
    // accepted for callers that pass it and has no use.
    explicit IoChannel(int threads = kDefaultThreads, int value = kDefaultValue);
    IoChannel(const IoChannel& other);             // shares the pool
    IoChannel& operator=(const IoChannel& other);  // copies the members, keeps its own request
    ~IoChannel();  // cancels its waiting request; the last object stops the pool

    // Ties the object to a socket handle (passed as a pointer-sized value) and a context, and
    // puts the socket into non-blocking mode: 0, or -1 with errno set.
    int Associate(void* socket, void* context);
    void Activate(Completion callback);  // clears the block, sets the callback; queues nothing

    // Queue one request; 0. The forms with a leading pointer also clear the block and ignore
    // that pointer.
    int Read(char* buf, int len, Completion callback);
    int Read(void* unused, char* buf, int len, Completion callback);
    int Write(char* buf, int len, Completion callback);
    int Write(void* unused, char* buf, int len, Completion callback);

    // Cancels every waiting request on socket (each completes with -1), waits for any
    // transfer on it in progress, then closes it: the result of close.
    int Disconnect(unsigned int socket, void* unused);

    static int ThreadCount();  // threads of the running pool; 0 when none runs

  private:
    int Queue(int operation, char* buf, int len, Completion callback);

    char* buffer_ = nullptr;
    int operation_ = 0;
    int length_ = 0;
    OVERLAPPED overlapped_{};
    void* context_ = nullptr;
    unsigned int socket_ = 0;
    Completion callback_ = nullptr;
    uint64_t id_;  // names this object's requests in the pool
};
