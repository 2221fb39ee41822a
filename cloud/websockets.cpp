#include "cloud/websockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <span>
#include <string_view>

#include "cloud/wsframe.h"
#include "configdb/base64.h"
#include "configdb/codepage.h"
#include "configdb/defaults.h"

namespace dalv::cloud {
using namespace dalv::configdb;

using Clock = std::chrono::steady_clock;

namespace {

// ---- A socket BIO that never raises SIGPIPE ----
//
// OpenSSL's own socket BIO writes with write(), which kills the process with
// SIGPIPE when the relay has already dropped the connection. This one sends
// with MSG_NOSIGNAL and otherwise behaves like it on a non-blocking socket.

int bioFd(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

int bioWrite(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::send(bioFd(b), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
    return static_cast<int>(n);
}

int bioRead(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    const ssize_t n = ::recv(bioFd(b), data, static_cast<std::size_t>(len), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
    return static_cast<int>(n);
}

long bioCtrl(BIO* b, int cmd, long, void* ptr) {
    switch (cmd) {
        case BIO_CTRL_FLUSH: return 1;
        case BIO_C_GET_FD:
            if (ptr) *static_cast<int*>(ptr) = bioFd(b);
            return bioFd(b);
        default: return 0;
    }
}

int bioCreate(BIO* b) {
    BIO_set_init(b, 0);
    return 1;
}

const BIO_METHOD* noSigpipeSocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

BIO* newSocketBio(int fd) {
    BIO* b = BIO_new(noSigpipeSocketMethod());
    if (!b) return nullptr;
    BIO_set_data(b, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(b, 1);
    return b;
}

// ---- Small helpers ----

std::string errnoText(int e) { return std::strerror(e); }

// Why an SSL call failed, in words.
std::string sslFailure(int sslError, int savedErrno) {
    if (sslError == SSL_ERROR_ZERO_RETURN) return "Connection closed gracefully.";
    if (const unsigned long e = ERR_peek_last_error(); e != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        return buf;
    }
    if (sslError == SSL_ERROR_SYSCALL && savedErrno != 0) return errnoText(savedErrno);
    return "Connection closed.";
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool isIpLiteral(const std::string& host) {
    in6_addr a6;
    in_addr a4;
    return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

bool startsWithNoCase(std::span<const std::uint8_t> buf, std::string_view prefix) {
    if (buf.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(std::tolower(buf[i]));
        const auto b = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(prefix[i])));
        if (a != b) return false;
    }
    return true;
}

// Code points of UTF-8 text; a byte that starts no sequence of a Unicode
// scalar value (a surrogate or a value above U+10FFFF is none) is "?".
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8CharAt(s, i);
        if (!c.valid || c.code > 0x10FFFF || (c.code >= 0xD800 && c.code <= 0xDFFF)) {
            out.push_back(U'?');
            ++i;
        } else {
            out.push_back(c.code);
            i += c.length;
        }
    }
    return out;
}

// Bytes decrypted in one turn of the reader before they are handed on, so
// that a flood of data cannot grow the buffer without end.
constexpr std::size_t kTurnLimit = 64 * 1024;

}  // namespace

// ---- State shared by the session and its links ----

struct CloudSession::State {
    std::atomic<TIdStatus> status{TIdStatus::hsDisconnected};
    std::atomic<bool> wbOk{false};
};

// One open connection and its reader. The reader thread holds a reference,
// so a link outlives a session destroyed from inside a callback.
struct CloudSession::Link {
    Link(std::shared_ptr<State> s, const CloudSession& owner)
        : state(std::move(s)),
          recReceive(owner.RecReceive),
          connState(owner.ConnState),
          onMessage(owner.OnMessage),
          onHandshake(owner.OnHandshake),
          tag(owner.FTag),
          writeTimeout(owner.WriteTimeout) {}

    ~Link() {
        if (ssl) SSL_free(ssl);  // frees the BIO with it
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // ---- Fixed while the link lives ----
    const std::shared_ptr<State> state;
    const std::function<void(std::vector<std::uint8_t>)> recReceive;
    const std::function<void(TIdStatus, std::string)> connState;
    const std::function<void(std::string)> onMessage;
    const std::function<void(bool)> onHandshake;
    const std::int32_t tag;
    const std::chrono::milliseconds writeTimeout;
    int fd = -1;
    int wakeFd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    bool established = false;  // TLS up and the request written

    // Every SSL call is made under this lock.
    std::mutex io;
    bool closeSent = false;  // under `io`

    std::atomic<bool> stop{false};        // the owner ends the link: no more callbacks
    std::atomic<bool> broken{false};      // a write found the link gone; the reader reports it
    std::atomic<bool> peerClosed{false};  // the relay closed its side
    std::atomic<bool> readerRunning{false};
    std::atomic<bool> disconnectReported{false};
    // Released once the session holds the reader's thread object, so that a
    // callback may already tell whether it runs on the reader.
    std::binary_semaphore started{0};

    // ---- Reader thread only ----
    bool fhandsh = true;      // the next bytes are the handshake answer
    bool skipHeader = false;  // answer accepted, its header not yet ended
    std::string headerTail;   // last bytes seen while skipping the header
    bool tooLarge = false;
    WsStreamDecoder decoder;
    Twsc WS;
    TWSdata WSD;

    void report(TIdStatus s, const std::string& text) {
        state->status = s;
        if (!stop && connState) connState(s, text);
    }

    // hsDisconnected reaches the owner once per link, whoever sees it first.
    void reportDisconnected(const std::string& text) {
        if (disconnectReported.exchange(true)) return;
        state->wbOk = false;
        report(TIdStatus::hsDisconnected, text);
    }

    void message(const std::string& text) {
        if (!stop && onMessage) onMessage(text);
    }

    void handshake(bool accepted) {
        if (!stop && onHandshake) onHandshake(accepted);
    }

    void wake() {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }

    enum class WriteStep { Data, Close, Pong };

    // Writes all of `bytes` through TLS within the write timeout. A Pong is
    // dropped once our Close has gone out.
    bool write(std::span<const std::uint8_t> bytes, std::string& error, WriteStep kind = WriteStep::Data) {
        std::lock_guard lock(io);
        if (!ssl) {
            error = "Not connected.";
            return false;
        }
        if (bytes.empty() || (kind == WriteStep::Pong && closeSent)) return true;
        const auto deadline = Clock::now() + writeTimeout;
        for (;;) {
            ERR_clear_error();
            const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
            if (n > 0) {
                if (kind == WriteStep::Close) closeSent = true;
                return true;
            }
            const int savedErrno = errno;
            const int e = SSL_get_error(ssl, n);
            // A TLS write may have to read first (and the other way round).
            const short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            if (want == 0) {
                error = sslFailure(e, savedErrno);
                return false;
            }
            if (!waitFor(fd, want, deadline)) {
                error = "Write timed out.";
                return false;
            }
        }
    }

    bool sendClose() {
        if (state->status != TIdStatus::hsConnected || !ssl || broken || peerClosed) return false;
        std::string error;
        if (!write(CWBCLOSE, error, WriteStep::Close)) {
            broken = true;
            wake();
            message("Disconnect  " + error);
            return false;
        }
        return true;
    }

    void run();
    void handleBuffer(std::span<const std::uint8_t> buf);
    void feedAfterHeader(std::span<const std::uint8_t> buf);
    void processFrames();
    bool closeAlreadySent() {
        std::lock_guard lock(io);
        return closeSent;
    }
};

void CloudSession::Link::run() {
    started.acquire();
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 16384> chunk;
    bool wantWrite = false;
    while (!stop) {
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            reportDisconnected("Disconnected.");
            break;
        }
        if (fds[1].revents) {
            std::uint64_t v;
            [[maybe_unused]] const auto n = ::read(wakeFd, &v, sizeof v);
        }
        if (stop) break;
        if (broken) {
            reportDisconnected("Disconnected.");
            break;
        }
        if (fds[0].revents == 0) continue;

        // Take everything TLS has now; a turn that reaches the limit hands
        // its bytes on and reads again without waiting, since OpenSSL may
        // hold decrypted bytes the socket no longer signals.
        bool eof = false;
        bool more = true;
        while (more && !stop) {
            got.clear();
            {
                std::lock_guard lock(io);
                wantWrite = false;
                for (;;) {
                    ERR_clear_error();
                    const int n = SSL_read(ssl, chunk.data(), static_cast<int>(chunk.size()));
                    if (n > 0) {
                        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
                        if (got.size() >= kTurnLimit) break;
                        continue;
                    }
                    const int e = SSL_get_error(ssl, n);
                    more = false;
                    if (e == SSL_ERROR_WANT_WRITE) wantWrite = true;
                    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) eof = true;
                    break;
                }
            }
            // Known before the frames are handled, so a Close that came with
            // the end of the connection is not answered.
            if (eof) peerClosed = true;
            if (!got.empty()) handleBuffer(got);
            if (tooLarge || broken) break;
        }
        if (stop) break;
        if (tooLarge) {
            ::shutdown(fd, SHUT_RDWR);
            reportDisconnected("Disconnected: frame too large.");
            break;
        }
        if (eof || broken) {
            reportDisconnected("Disconnected.");
            break;
        }
    }
    readerRunning = false;
}

void CloudSession::Link::handleBuffer(std::span<const std::uint8_t> buf) {
    if (fhandsh) {
        // The relay's answer to the opening handshake: only its status line
        // counts.
        if (!startsWithNoCase(buf, HTTP_RESPONSE)) {
            state->wbOk = false;
            state->status = TIdStatus::hsDisconnected;
            message(cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size())));
            handshake(false);
            return;  // the next bytes are judged as an answer again
        }
        fhandsh = false;
        state->wbOk = true;
        handshake(true);
        skipHeader = true;
        headerTail.clear();
    }
    if (skipHeader) {
        feedAfterHeader(buf);
    } else {
        decoder.feed(buf);
    }
    processFrames();
}

// Skips the rest of the answer's header; frames may follow its empty line in
// the same read.
void CloudSession::Link::feedAfterHeader(std::span<const std::uint8_t> buf) {
    static constexpr std::string_view kEnd = "\r\n\r\n";
    std::string seen = headerTail;
    const std::size_t carried = seen.size();
    seen.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    const auto at = seen.find(kEnd);
    if (at == std::string::npos) {
        headerTail = seen.substr(seen.size() - std::min<std::size_t>(seen.size(), kEnd.size() - 1));
        return;
    }
    skipHeader = false;
    headerTail.clear();
    const std::size_t frameStart = at + kEnd.size() - carried;
    decoder.feed(buf.subspan(frameStart));
}

void CloudSession::Link::processFrames() {
    WsFrame frame;
    while (!stop) {
        const auto r = decoder.next(frame);
        if (r == WsStreamDecoder::DecodeResult::NeedMore) return;
        if (r == WsStreamDecoder::DecodeResult::TooLarge) {
            tooLarge = true;
            return;
        }
        const TOtp op = decodeWs(frame, WS, WSD);
        const std::string_view payload(reinterpret_cast<const char*>(WSD.data.data()), WSD.data.size());
        if ((op == TOtp::TEXT_OP || op == TOtp::BINARY_OP) && payload == CENTRAL_IS_NULL) {
            // The relay has no board with this UID: drop the message and
            // leave; the relay then closes the connection.
            WSD.data.clear();
            sendClose();
            message("N\xC2\xB0 " + std::to_string(tag) + " System offline");
        } else if (op == TOtp::CLOSE_OP) {
            // Answer the relay's close once, unless we closed first or it has
            // already gone.
            if (!peerClosed && !closeAlreadySent()) {
                std::string error;
                if (!write(CWBCLOSE, error, WriteStep::Close)) broken = true;
            }
        } else if (op == TOtp::PING_OP) {
            // Answered with its data, masked like every frame we send. A
            // ping over 125 bytes is no valid control frame and gets none.
            const std::vector<std::uint8_t> pong = wsEncodeControl(TOtp::PONG_OP, WS.dataout);
            if (!pong.empty() && !peerClosed) {
                std::string error;
                if (!write(pong, error, WriteStep::Pong)) broken = true;
            }
        } else if (op == TOtp::BINARY_OP) {
            if (recReceive && !stop) recReceive(WSD.data);
        }
    }
}

// ---- The session ----

CloudSession::CloudSession() : state_(std::make_shared<State>()) {}

CloudSession::~CloudSession() {
    if (onReaderThread()) {
        // Destroyed from one of our own callbacks: the reader cannot wait for
        // itself. It ends when the callback returns, and the link goes with
        // its last reference.
        link_->stop = true;
        link_->wake();
        reader_.detach();
        return;
    }
    destroy();
}

bool CloudSession::onReaderThread() const {
    return reader_.joinable() && reader_.get_id() == std::this_thread::get_id();
}

TIdStatus CloudSession::status() const { return state_->status; }

bool CloudSession::handshakeAccepted() const { return state_->wbOk; }

bool CloudSession::readerRunning() const { return link_ && link_->readerRunning; }

std::string CloudSession::compactRequest() const {
    WsKey key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return {};
    return compactRequest(ID, Host, UserPsw, key);
}

std::string CloudSession::compactRequest(const std::string& id, const std::string& host, const std::string& userPsw,
                                         const WsKey& key) {
    std::string r;
    r += "GET /ws/admin?centralID=" + id + " HTTP/1.1\r\n";
    r += "Pragma: no-cache\r\n";
    r += "Cache-Control: no-cache\r\n";
    r += "Host: " + host + "\r\n";
    r += "Upgrade: websocket\r\n";
    r += "Connection: Upgrade\r\n";
    r += "Sec-WebSocket-Key: " + base64Encode(key) + "\r\n";
    r += "Origin: wss://" + std::string(kFactoryCloudHost) + "\r\n";
    r += "Sec-WebSocket-Version: 13\r\n";
    r += "Authorization: Basic " + basicCredential(userPsw) + "\r\n";
    r += "\r\n";
    return utf8ToCp1252(r);
}

std::string CloudSession::basicCredential(const std::string& userPsw) {
    std::vector<std::uint8_t> image;
    const auto put16 = [&](std::uint32_t u) {
        image.push_back(static_cast<std::uint8_t>(u >> 8));
        image.push_back(static_cast<std::uint8_t>(u));
    };
    for (char32_t cp : codePoints(userPsw)) {
        if (cp < 0x10000) {
            put16(cp);
        } else {
            put16(0xD800 + ((cp - 0x10000) >> 10));
            put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    put16(0);

    return base64Encode(image);
}

TIdStatus CloudSession::connect() {
    http_ = compactRequest();
    if (status() != TIdStatus::hsDisconnected || onReaderThread()) return TIdStatus::hsDisconnected;

    // A link that ended (or whose answer was refused) is released first.
    closeLink(false);

    auto link = std::make_shared<Link>(state_, *this);
    link_ = link;
    std::string error;
    if (!open(*link, error)) {
        link->message(error);
        link->reportDisconnected("Disconnected.");
        closeLink(false);
        state_->status = TIdStatus::hsDisconnected;
        return TIdStatus::hsDisconnected;
    }
    state_->wbOk = false;
    link->report(TIdStatus::hsConnected, "Connected.");
    link->readerRunning = true;
    reader_ = std::thread([link] { link->run(); });
    link->started.release();
    return TIdStatus::hsConnected;
}

bool CloudSession::open(Link& link, std::string& error) {
    const std::string where = Host + ":" + std::to_string(Port);
    if (http_.empty()) {
        error = "Cannot make the handshake key: " + sslFailure(SSL_ERROR_SSL, 0);
        return false;
    }

    // TLS 1.2 only. The relay's certificate is checked against the system's
    // trust store and CAFile, but only after the handshake (certificateAccepted),
    // so that the owner can be asked about a certificate that fails.
    link.ctx = SSL_CTX_new(TLS_client_method());
    if (!link.ctx) {
        error = sslFailure(SSL_ERROR_SSL, 0);
        return false;
    }
    SSL_CTX_set_min_proto_version(link.ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(link.ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(link.ctx, SSL_VERIFY_NONE, nullptr);
    ERR_clear_error();
    SSL_CTX_set_default_verify_paths(link.ctx);  // a missing system store leaves only CAFile
    ERR_clear_error();
    if (!CAFile.empty() && SSL_CTX_load_verify_locations(link.ctx, CAFile.c_str(), nullptr) != 1) {
        error = "Cannot read the trusted certificates in " + CAFile + ": " + sslFailure(SSL_ERROR_SSL, 0);
        return false;
    }

    link.report(TIdStatus::hsResolving, "Resolving hostname " + Host + ".");

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int r = ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found); r != 0) {
        error = "Cannot resolve " + Host + ": " + ::gai_strerror(r);
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    for (const addrinfo* a = found; a && link.fd < 0; a = a->ai_next) {
        char ip[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, ip, sizeof ip);
        link.report(TIdStatus::hsConnecting, std::string("Connecting to ") + ip + ".");

        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = "Cannot connect to " + where + ": " + errnoText(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            if (waitFor(fd, POLLOUT, Clock::now() + ConnectTimeout)) {
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                rc = soError == 0 ? 0 : -1;
                errno = soError;
            } else {
                rc = -1;
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) {
            link.fd = fd;
        } else {
            error = "Cannot connect to " + where + ": " +
                    (errno == ETIMEDOUT ? std::string("Connect timed out.") : errnoText(errno));
            ::close(fd);
        }
    }
    if (link.fd < 0) return false;

    // Device frames are small and must leave at once.
    const int one = 1;
    ::setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    link.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (link.wakeFd < 0) {
        error = errnoText(errno);
        return false;
    }

    link.ssl = SSL_new(link.ctx);
    BIO* bio = link.ssl ? newSocketBio(link.fd) : nullptr;
    if (!bio) {
        error = sslFailure(SSL_ERROR_SSL, 0);
        return false;
    }
    SSL_set_bio(link.ssl, bio, bio);
    // The certificate must name Host: as an address for an IP literal, else
    // as a DNS name. Server name indication carries host names only.
    X509_VERIFY_PARAM* param = SSL_get0_param(link.ssl);
    bool named = false;
    if (isIpLiteral(Host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(param, Host.c_str()) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = X509_VERIFY_PARAM_set1_host(param, Host.c_str(), 0) == 1 &&
                SSL_set_tlsext_host_name(link.ssl, Host.c_str()) == 1;
    }
    if (!named) {
        error = "Cannot check the certificate of " + Host + ": " + sslFailure(SSL_ERROR_SSL, 0);
        return false;
    }

    const auto deadline = Clock::now() + HandshakeTimeout;
    for (;;) {
        ERR_clear_error();
        const int r = SSL_connect(link.ssl);
        if (r == 1) break;
        const int savedErrno = errno;
        const int e = SSL_get_error(link.ssl, r);
        const short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (want == 0) {
            error = "TLS handshake with " + where + " failed: " + sslFailure(e, savedErrno);
            return false;
        }
        if (!waitFor(link.fd, want, deadline)) {
            error = "TLS handshake with " + where + " timed out.";
            return false;
        }
    }

    // The request carries the credentials: nothing is written to a relay
    // whose certificate was neither verified nor accepted.
    if (!certificateAccepted(link, error)) return false;

    const std::span<const std::uint8_t> request(reinterpret_cast<const std::uint8_t*>(http_.data()), http_.size());
    if (!link.write(request, error)) {
        error = "Cannot send the request to " + where + ": " + error;
        return false;
    }
    link.established = true;
    return true;
}

bool CloudSession::certificateAccepted(const Link& link, std::string& error) const {
    const long result = SSL_get_verify_result(link.ssl);
    X509* leaf = SSL_get0_peer_certificate(link.ssl);
    if (result == X509_V_OK && leaf) return true;

    CertificateProblem problem;
    problem.host = Host;
    problem.reason = leaf ? X509_verify_cert_error_string(result) : "the relay sent no certificate";
    if (leaf) {
        std::array<unsigned char, EVP_MAX_MD_SIZE> md;
        unsigned int n = 0;
        if (X509_digest(leaf, EVP_sha256(), md.data(), &n) == 1) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (unsigned int i = 0; i < n; ++i) {
                if (i > 0) problem.sha256 += ':';
                problem.sha256 += kHex[md[i] >> 4];
                problem.sha256 += kHex[md[i] & 0x0F];
            }
        }
    }
    if (OnCertificateProblem && OnCertificateProblem(problem)) return true;
    error = "The certificate of " + Host + " could not be verified: " + problem.reason;
    return false;
}

void CloudSession::closeLink(bool sendClose) {
    const auto link = link_;
    if (!link) return;
    link->stop = true;
    link->wake();
    if (onReaderThread()) {
        // Inside a callback: the reader stops when it returns; the owner's
        // next call releases the link.
        if (sendClose) link->sendClose();
        return;
    }
    if (reader_.joinable()) reader_.join();
    const bool closeSent = sendClose && link->sendClose();

    if (link->established && !link->broken && !link->peerClosed) {
        {
            std::lock_guard lock(link->io);
            ERR_clear_error();
            SSL_shutdown(link->ssl);  // our close_notify; the relay's is not awaited through TLS
        }
        ::shutdown(link->fd, SHUT_WR);
        // Let the relay read what we sent and close its side before our
        // socket goes: closing with unread input would reset the connection
        // and could lose the Close frame.
        const auto deadline = Clock::now() + (closeSent ? CloseLinger : CloseLinger / 5);
        std::array<char, 4096> sink;
        while (waitFor(link->fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(link->fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
    }
    link_.reset();
}

int CloudSession::sendMessage(const std::uint8_t* data, std::size_t len, bool b64) {
    Twsc ws;
    if (len > kMaxSendPayload) return 0;
    const std::span<const std::uint8_t> bytes(data, len);
    if (b64) {
        const std::string text = base64Encode(bytes);
        ws.datain.assign(text.begin(), text.end());
        ws.TypeCode = TCode::TextFrame;
    } else {
        ws.datain.assign(bytes.begin(), bytes.end());
        ws.TypeCode = TCode::BinaryFrame;
    }
    ws.len = static_cast<std::int32_t>(ws.datain.size());
    if (wsEncode(ws) == 0) return 0;  // does not fit one frame: nothing is sent

    const auto link = link_;
    if (!link || status() != TIdStatus::hsConnected) return 0;
    std::string error;
    if (link->broken || link->peerClosed || !link->write(ws.dataout, error)) {
        // The link is gone: the reader reports it and ends.
        link->broken = true;
        state_->status = TIdStatus::hsDisconnected;
        state_->wbOk = false;
        link->wake();
        return 0;
    }
    return 1;
}

bool CloudSession::sendClose() {
    const auto link = link_;
    return link && link->sendClose();
}

void CloudSession::destroy() {
    closeLink(true);
    state_->status = TIdStatus::hsDisconnected;
    state_->wbOk = false;
}

}  // namespace dalv::cloud
