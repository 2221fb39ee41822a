/*
 * Runs a one-connection TLS server on loopback for the cloud client tests and gives a test script
 * byte-level control of what it reads and sends. TestIdentity makes a fresh self-signed P-256
 * certificate for the given subject alternative names, and TempDir holds files such as its PEM
 * text. TestRelay::Serve accepts one client on a worker thread, completes the TLS handshake and
 * hands a RelayConn to the script, whose reads all take from the decrypted bytes buffered in
 * pending_. ServerFrame and UnmaskClientFrame build and check WebSocket frames by hand.
 */
#include "testrelay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// Clamped at 0 so a passed deadline makes poll return at once; a negative timeout would make poll
// wait forever.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
}

// Lets `put` write PEM text into a memory BIO and copies it out; a put result other than 1 throws.
template <typename Put>
std::string pem(Put put) {
    BIO* b = BIO_new(BIO_s_mem());
    if (!b || put(b) != 1) throw std::runtime_error("cannot write PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
}

}  // namespace

// ---- TestIdentity ----

TestIdentity::TestIdentity(const std::string& altNames) {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (!key_ || !cert_) throw std::runtime_error("cannot make the test key");
    // Version value 2 means X.509 v3, which the subject-alternative-name extension added below
    // requires.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Valid from a minute ago for an hour, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DALV-54 test relay"),
                               -1, -1, 0);
    // Issuer equals subject and the certificate is signed below with its own key, so it is
    // self-signed.
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    // altNames uses OpenSSL's configuration syntax for the extension value, a comma-separated list
    // of entries such as DNS: or IP: items.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, altNames.c_str());
    if (!san || X509_add_ext(cert_, san, -1) != 1) throw std::runtime_error("cannot name the test certificate");
    X509_EXTENSION_free(san);
    if (X509_sign(cert_, key_, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the test certificate");
}

TestIdentity::~TestIdentity() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

std::string TestIdentity::CertificatePem() const {
    return pem([this](BIO* b) { return PEM_write_bio_X509(b, cert_); });
}

std::string TestIdentity::KeyPem() const {
    return pem([this](BIO* b) { return PEM_write_bio_PrivateKey(b, key_, nullptr, nullptr, 0, nullptr, nullptr); });
}

// Colon-separated uppercase hex of the certificate's SHA-256 digest: 32 bytes give 64 hex digits
// and 31 colons, 95 characters.
std::string TestIdentity::Sha256() const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert_, EVP_sha256(), md, &n);
    std::string out;
    char pair[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", md[i]);
        if (i > 0) out += ':';
        out += pair;
    }
    return out;
}

// ---- TempDir ----

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dalv54-cloud-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it is given the string's own writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, std::string_view text) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

// ---- RelayConn ----

RelayConn::~RelayConn() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
}

// Appends at most one TLS read to pending_. Bytes OpenSSL has already decrypted are read without
// polling, since the socket may have nothing new. A poll timeout returns false but leaves the
// connection usable; a failed or closed read sets eof_, after which every call returns false at
// once.
bool RelayConn::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    }
    std::uint8_t buf[16384];
    const int n = SSL_read(ssl_, buf, sizeof buf);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    pending_.insert(pending_.end(), buf, buf + n);
    return true;
}

// Takes the request up to and including its empty line and leaves later bytes buffered for
// ReadFrame; on timeout or end of stream it returns whatever is buffered without consuming it.
std::string RelayConn::ReadRequest(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string seen(pending_.begin(), pending_.end());
        if (const auto end = seen.find("\r\n\r\n"); end != std::string::npos) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end + 4));
            return seen.substr(0, end + 4);
        }
        if (!fill(deadline)) return seen;
    }
}

// A 0x82 0x85 header with its 4-byte key needs 2 + 4 + 5 = 11 bytes; until they all arrive by the
// deadline it returns a default ClientFrame and consumes nothing.
ClientFrame RelayConn::ReadFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Waits until `n` bytes are buffered.
    const auto have = [&](std::size_t n) {
        while (pending_.size() < n)
            if (!fill(deadline)) return false;
        return true;
    };
    ClientFrame f;
    if (!have(2)) return f;
    const bool masked = (pending_[1] & 0x80) != 0;
    std::size_t len = pending_[1] & 0x7F, at = 2;
    if (len == 126) {
        if (!have(4)) return f;
        len = (std::size_t{pending_[2]} << 8) | pending_[3];
        at = 4;
    }
    const std::size_t keyAt = at;
    if (masked) at += 4;
    if (len == 127 || !have(at + len)) return f;
    f.head = pending_[0];
    f.masked = masked;
    f.payload.assign(pending_.begin() + static_cast<std::ptrdiff_t>(at),
                     pending_.begin() + static_cast<std::ptrdiff_t>(at + len));
    if (masked)
        for (std::size_t i = 0; i < len; ++i) f.payload[i] ^= pending_[keyAt + i % 4];
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at + len));
    return f;
}

void RelayConn::Write(const toBytes& bytes) {
    // ASSERT_EQ fails the test on a short or failed write but returns only from this function.
    ASSERT_EQ(SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
}

void RelayConn::Write(std::string_view text) { Write(toBytes(text.begin(), text.end())); }

// Returns fewer than n bytes if the deadline passes or the stream ends first.
toBytes RelayConn::Read(std::size_t n, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.size() < n && fill(deadline)) {
    }
    const std::size_t take = std::min(n, pending_.size());
    toBytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    return out;
}

// Returns true only if the peer ended the stream before the deadline; leftover bytes go to `extra`
// when given and are dropped either way.
bool RelayConn::WaitClosed(std::chrono::milliseconds timeout, toBytes* extra) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    if (extra) *extra = pending_;
    pending_.clear();
    return eof_;
}

void RelayConn::Close() {
    // close_notify first, then a TCP half-close, so the client sees the end of the stream while
    // this side can still read.
    SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
}

void RelayConn::Abort() {
    // SO_LINGER with zero time makes close send a reset instead of a normal end; clearing fd_ and
    // ssl_ keeps the destructor from freeing them again.
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    fd_ = -1;
    SSL_free(ssl_);
    ssl_ = nullptr;
}

// ---- TestRelay ----

TestRelay::TestRelay(const std::string& altNames) : identity_(altNames) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate(ctx_, identity_.Certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, identity_.Key()) != 1)
        throw std::runtime_error("cannot use the test certificate");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(a.sin_port);
}

TestRelay::~TestRelay() {
    // Joining first keeps the worker from using the listening socket or the TLS context after they
    // are freed.
    Join();
    ::close(listenFd_);
    SSL_CTX_free(ctx_);
}

void TestRelay::Serve(std::function<void(RelayConn&)> script) {
    // Waits for any earlier script, so only one worker thread runs at a time.
    Join();
    thread_ = std::thread([this, script = std::move(script)] {
        // A client that went away must fail our writes, not end the tests.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        pollfd p{listenFd_, POLLIN, 0};
        // The client has 10 seconds to connect; otherwise the script never runs.
        if (::poll(&p, 1, 10000) != 1) {
            ADD_FAILURE() << "no client connected to the test relay";
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0);
        const timeval limit{10, 0};  // no handshake step may hang the tests
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        // conn owns ssl and fd from here, so any early return below still frees them.
        RelayConn conn(ssl, fd);
        ASSERT_EQ(SSL_accept(ssl), 1) << "TLS handshake of the test relay failed";
        // Whatever versions the context allows, the test expects the client to settle on TLS 1.2.
        EXPECT_EQ(SSL_version(ssl), TLS1_2_VERSION);
        script(conn);
    });
}

void TestRelay::Join() {
    if (thread_.joinable()) thread_.join();
}

// ---- Frames ----

toBytes ServerFrame(std::uint8_t head, const toBytes& payload) {
    // The head byte goes out as given; up to 125 payload bytes the length fits the second byte,
    // above that comes 126 and a 16-bit big-endian length, so 300 bytes give 126, 0x01, 0x2C.
    // Server frames carry no mask.
    toBytes f{head};
    if (payload.size() <= 125) {
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
        f.push_back(126);
        f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

toBytes ServerFrame(std::uint8_t head, std::string_view payload) {
    return ServerFrame(head, toBytes(payload.begin(), payload.end()));
}

toBytes UnmaskClientFrame(const toBytes& frame) {
    // Accepts only a masked frame whose size is exactly header, 4-byte key and payload, six bytes
    // at least; any other input yields an empty result, the same as an empty payload.
    if (frame.size() < 6 || !(frame[1] & 0x80)) return {};
    std::size_t len = frame[1] & 0x7F, at = 2;
    if (len == 126) {
        len = (std::size_t{frame[2]} << 8) | frame[3];
        at = 4;
    }
    if (frame.size() != at + 4 + len) return {};
    toBytes out(frame.begin() + static_cast<std::ptrdiff_t>(at + 4), frame.end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= frame[at + i % 4];
    return out;
}
