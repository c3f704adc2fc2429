// libmicrohttpd with a thread per connection, at most kMaxConnections: a keep-alive client's
// status calls run on a thread of their own without a hand-over, a slow or silent client holds
// only its own thread until the connection timeout, and an event stream may simply wait on its
// thread for its next second (the shutdown wakes it).
#include "control/control_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "control/control_router.h"
#include "control/event_stream.h"
#include "control/json_views.h"
#include "control/request_reader.h"

namespace gw::control {
namespace {

// With a thread per connection this also bounds the connection threads.
constexpr unsigned kMaxConnections = 64;
// A client that sends nothing for this long is dropped, whatever it was doing.
constexpr unsigned kIdleSeconds = 15;
// The largest block libmicrohttpd asks EventStream::Read to fill at once.
constexpr std::size_t kEventBlockBytes = 16 * 1024;
constexpr char kEventStreamType[] = "text/event-stream";

// nosniff makes browsers keep to the declared type.
void AddCommonHeaders(MHD_Response* response, const std::string& contentType) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
}

MHD_Result Send(MHD_Connection* connection, const ApiReply& reply) {
    // MUST_COPY makes libmicrohttpd keep its own copy of the body, so `reply` may go once Send
    // returns.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    AddCommonHeaders(response, reply.contentType);
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Drops only this function's reference; the queued response lives on until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// A listening IPv4 socket, or the error that says why not.
Expected<int, std::string> Listen(const ControlOptions& options) {
    const std::string where = options.address + ":" + std::to_string(options.port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1)
        return Failure(where + ": not an IPv4 address");
    // SOCK_CLOEXEC keeps the listener out of processes the program starts.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failure(where + ": " + std::strerror(errno));
    int on = 1;
    // Lets a restart bind the port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        // The message is built from errno before close, which could change errno.
        std::string error = where + ": " + std::strerror(errno);
        close(fd);
        return Failure(std::move(error));
    }
    return fd;
}

// The port the kernel chose when options.port was 0, the configured port otherwise.
std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

class MhdControlServer final : public ControlServer {
  public:
    MhdControlServer(const ControlOptions& options, ControlBackend& backend)
        : router_(options, backend), backend_(backend), maxBody_(options.maxUpload) {}

    // Streams are woken first: MHD_stop_daemon waits for the connection threads, and an event
    // stream's thread could otherwise sit until its next second.
    ~MhdControlServer() override {
        shutdown_.Stop();
        if (daemon_) MHD_stop_daemon(daemon_);
    }

    std::uint16_t port() const override { return port_; }

    bool Run(int listener) {
        port_ = BoundPort(listener);
        // Thread per connection needs the internal polling thread, and MHD_USE_ITC gives the
        // daemon a channel to wake its threads when it stops; the port argument 0 is unused
        // because MHD_OPTION_LISTEN_SOCKET hands over the socket bound already, and `this` goes to
        // both callbacks.
        daemon_ = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                                       MHD_USE_AUTO | MHD_USE_ITC,
                                   0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
                                   listener, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
                                   MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                                   MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this, MHD_OPTION_END);
        return daemon_ != nullptr;
    }

  private:
    // libmicrohttpd passes `this` back as `server`, and `state` is the request's own slot, which
    // holds its RequestReader between calls.
    static MHD_Result OnRequest(void* server, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* data,
                                std::size_t* dataSize, void** state) {
        return static_cast<MhdControlServer*>(server)->Serve(
            connection, url, method, data, dataSize, reinterpret_cast<RequestReader**>(state));
    }

    // Runs once a request ends, however it ended, so the reader made in Serve is freed for a
    // dropped connection too.
    static void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<RequestReader*>(*state);
        *state = nullptr;
    }

    MHD_Result Serve(MHD_Connection* connection, const char* url, const char* method,
                     const char* data, std::size_t* dataSize, RequestReader** reader) {
        // The first call carries only the headers: the reader is built from them and the caller is
        // checked before any body is taken.
        if (!*reader) {
            auto fresh = std::make_unique<RequestReader>(connection, method, url, maxBody_);
            // Refused from its headers: the body is never read.
            if (!router_.Admits(fresh->caller().address))
                return Send(connection, ErrorReply(403, "this address is not admitted"));
            // A declared length over maxUpload gets 413 before any body arrives; on either refusal
            // `fresh` is freed on return and the slot stays empty.
            if (fresh->DeclaresTooMuch()) return Send(connection, TooLarge());
            *reader = fresh.release();
            // The slot now owns the reader until OnCompleted; MHD_YES asks libmicrohttpd for the
            // body.
            return MHD_YES;
        }
        if (*dataSize != 0) {
            // Feed takes this part of the body; setting the size to zero tells libmicrohttpd it
            // was consumed.
            const bool fits = (*reader)->Feed(data, *dataSize);
            *dataSize = 0;
            // A body without a declared length that grows over the bound: the connection ends.
            return fits ? MHD_YES : MHD_NO;
        }
        // The last call comes with no data left, so the body is complete and the form can be
        // parsed.
        if (!(*reader)->Finish())
            return Send(connection, ErrorReply(400, "the request's form data is malformed"));
        RoutedReply routed = router_.Answer((*reader)->request(), (*reader)->caller());
        if (routed.eventStream) return SendEventStream(connection);
        return Send(connection, routed.reply);
    }

    ApiReply TooLarge() const {
        return ErrorReply(413, "the request is larger than " + std::to_string(maxBody_) + " bytes");
    }

    MHD_Result SendEventStream(MHD_Connection* connection) {
        auto* stream = new EventStream(backend_, shutdown_);
        // MHD_SIZE_UNKNOWN streams until Read ends it; the free callback deletes the stream once
        // libmicrohttpd releases the response.
        MHD_Response* response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, kEventBlockBytes,
            [](void* events, std::uint64_t, char* buffer, std::size_t max) {
                return static_cast<EventStream*>(events)->Read(buffer, max);
            },
            stream, [](void* events) { delete static_cast<EventStream*>(events); });
        if (!response) {
            // The free callback was never registered, so the stream is deleted here.
            delete stream;
            return MHD_NO;
        }
        AddCommonHeaders(response, kEventStreamType);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    ControlRouter router_;
    ControlBackend& backend_;
    const std::uint64_t maxBody_;
    // Shared with every EventStream; Stop in the destructor ends them all.
    StreamShutdown shutdown_;
    MHD_Daemon* daemon_ = nullptr;
    // Set by Run from the listening socket.
    std::uint16_t port_ = 0;
};

}  // namespace

Expected<std::unique_ptr<ControlServer>, std::string> ControlServer::Start(
    const ControlOptions& options, ControlBackend& backend) {
    // Bound before the server object exists, so a bad address or a taken port is returned with the
    // address in front.
    auto listener = Listen(options);
    if (!listener) return Failure(listener.error());
    auto server = std::make_unique<MhdControlServer>(options, backend);
    if (!server->Run(*listener)) {
        // After a failed start the listener is closed here before the error is returned.
        close(*listener);
        return Failure(options.address + ":" + std::to_string(options.port) +
                       ": the HTTP server could not start");
    }
    return std::unique_ptr<ControlServer>(std::move(server));
}

}  // namespace gw::control
