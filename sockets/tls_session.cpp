// A TLS client session over a socket handle. The session reads and writes the handle through a
// small BIO of our own, so that sends carry MSG_NOSIGNAL and calls interrupted by a signal are
// resumed, as for plain sockets.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "sockets/system_calls.h"
#include "sockets/tls.h"
#include "sockets/tls_context.h"
#include "sockets/tls_resumption.h"
#include "sockets/tls_verify.h"

namespace {

using wirelib::DescriptorOf;
using wirelib::RetryInterrupted;

// Start stores the socket's descriptor in the BIO's data pointer as an integer cast through
// intptr_t. This reverses that cast, and no memory is pointed to.
int HandleOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// A receive time-out of the socket is reported as a retry, so that the session stays usable
// for a later read, as a plain socket does; any other failure is final.
int BioWrite(BIO* bio, const char* data, int size) {
    // Retry flags left by an earlier call are cleared first, so only this call's outcome decides
    // the retry state. MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of
    // raising SIGPIPE. RetryInterrupted resumes a send cut short by a signal.
    BIO_clear_retry_flags(bio);
    const ssize_t sent =
        RetryInterrupted([&] { return ::send(HandleOf(bio), data, size, MSG_NOSIGNAL); });
    return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t received = RetryInterrupted([&] { return ::recv(HandleOf(bio), data, size, 0); });
    // A receive time-out or a non-blocking socket leaves errno at EAGAIN or EWOULDBLOCK. Marking
    // the read as retryable keeps OpenSSL from treating it as a broken connection.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return static_cast<int>(received);
}

// Only a flush is answered with success, since writes go straight to the socket and nothing is
// buffered here. Every other control command returns 0.
long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // The BIO counts as ready at once, since Start attaches the handle later with BIO_set_data and
    // there is no separate open step.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod() {
    // The method table is built once, in a function-local static whose initialization C++ makes
    // thread-safe. Every session shares it, and it is never freed.
    static BIO_METHOD* const method = [] {
        // BIO_get_new_index gives a fresh type number, and BIO_TYPE_SOURCE_SINK marks this BIO as
        // the end of a chain.
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "wirelib");
        BIO_meth_set_write(made, BioWrite);
        BIO_meth_set_read(made, BioRead);
        BIO_meth_set_ctrl(made, BioControl);
        BIO_meth_set_create(made, BioCreate);
        return made;
    }();
    return method;
}

}  // namespace

// Owns the SSL object, which the destructor frees. The pin lives here because
// ConfigureVerification stores its address as the SSL's app data. Holding State through a
// unique_ptr keeps that address fixed for as long as ssl lives.
struct TlsSession::State {
    ~State() { SSL_free(ssl); }

    SSL* ssl = nullptr;
    std::optional<wirelib::Sha256> pin;  // the verify callback reads it during the handshake
    std::optional<wirelib::Resumption> resumption;  // none when no port was given
};

TlsSession::TlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsSession::~TlsSession() {
    // This runs before State's destructor frees ssl, so the resumption cache still sees a live
    // session when told that it ended.
    if (state_->resumption) state_->resumption->Ended(state_->ssl);
}

void TlsSession::Start(Socket& socket, const TlsOptions& options) {
    Start(socket, options, wirelib::SharedContexts());
}

void TlsSession::Start(Socket& socket, const TlsOptions& options,
                       wirelib::TlsContextCache& contexts) {
    if (socket.tls_) throw Fail(TlsFailure::kSetup, "TLS is already running on this connection");
    auto state = std::make_unique<State>();
    // A malformed pin throws here, before any OpenSSL object exists.
    state->pin = wirelib::ParsePin(options.pinned_sha256);
    state->ssl = SSL_new(contexts.ClientContext(options.ca_file));
    // The BIO is made only when SSL_new succeeded, so either failure gives the same kSetup error.
    // An SSL made before the throw is freed by State's destructor.
    BIO* bio = state->ssl != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) throw Fail(TlsFailure::kSetup, "cannot set up a TLS session");
    BIO_set_data(bio,
                 reinterpret_cast<void*>(static_cast<std::intptr_t>(DescriptorOf(socket.sock()))));
    // The same BIO serves reads and writes, and SSL_set_bio hands it to the SSL, so SSL_free
    // releases it.
    SSL_set_bio(state->ssl, bio, bio);
    wirelib::ConfigureVerification(state->ssl, options, &state->pin);
    // A port of 0 turns resumption off. The key holds the host, port, CA file and pin, so a saved
    // session is offered only to a connection with the same trust settings.
    if (options.port != 0) {
        state->resumption.emplace(
            contexts.Sessions(),
            wirelib::TlsSessionKey{options.host, options.port, options.ca_file, state->pin});
        state->resumption->Offer(state->ssl);
    }
    // Clearing the error queue lets HandshakeFailure's OpenSslError see only what this handshake
    // left.
    ERR_clear_error();
    const bool connected = SSL_connect(state->ssl) == 1;
    // The resumption cache is told the outcome on failure too, before the throw.
    if (state->resumption) state->resumption->Handshaken(state->ssl, connected);
    if (!connected) throw wirelib::HandshakeFailure(state->ssl, options, state->pin.has_value());
    // The socket gets its session only after a successful handshake, so a failed Start leaves
    // socket.tls_ empty.
    socket.tls_.reset(new TlsSession(std::move(state)));
}

bool TlsSession::Resumed(const Socket& socket) {
    return socket.tls_ && SSL_session_reused(socket.tls_->state_->ssl) == 1;
}

int TlsSession::Read(char* buf, int len) {
    // A zero-length request returns 0 without calling SSL_read, whose 0 could otherwise be taken
    // as an error.
    if (len == 0) return 0;
    ERR_clear_error();
    const int count = SSL_read(state_->ssl, buf, len);
    if (count > 0) return count;
    // A clean close by the peer (close_notify) reads as 0, the end of stream, as recv reports it
    // on a plain socket.
    if (SSL_get_error(state_->ssl, count) == SSL_ERROR_ZERO_RETURN) return 0;
    throw Socket::ReadFail();
}

int TlsSession::Write(const char* buf, int len) {
    if (len == 0) return 0;
    ERR_clear_error();
    const int count = SSL_write(state_->ssl, buf, len);
    if (count <= 0) throw Socket::WriteFail();
    return count;
}

bool TlsSession::Pending() const {
    // This reports data that OpenSSL already holds decrypted or buffered, which a caller can read
    // without waiting on the socket.
    return SSL_has_pending(state_->ssl) == 1;
}

std::string TlsSession::Fingerprint(const std::string& pem_file) {
    FILE* file = std::fopen(pem_file.c_str(), "r");
    if (file == nullptr) return {};
    // On an unreadable file this yields null, for which HexFingerprint returns an empty string and
    // X509_free does nothing.
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    std::string text = wirelib::HexFingerprint(certificate);
    X509_free(certificate);
    return text;
}
