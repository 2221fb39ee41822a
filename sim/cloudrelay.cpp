#include "sim/cloudrelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace dalv::sim {
using namespace dalv::configdb;

namespace {

using namespace std::chrono_literals;

// merge-frames: how long a frame waits for the next one to share its record.
constexpr auto kMergeWait = 200ms;
// split-frames: the pause between the two records of one frame.
constexpr auto kSplitPause = 20ms;
// After the relay's own Close, how long it waits for the tool's.
constexpr auto kCloseWait = 1s;
// settle: the longest it takes in what the tool has sent.
constexpr auto kSettleLimit = 500ms;
// A tool that reads nothing while the relay keeps queueing is dropped here.
constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;
// One TLS record's worth of plaintext per read.
constexpr std::size_t kReadChunk = 16 * 1024;

constexpr std::string_view kOfflineNotice = "central is null";
constexpr std::string_view kPingData = "dalv";

std::string hexDump(std::span<const std::uint8_t> b, std::size_t max = 32) {
    std::string s;
    for (std::size_t i = 0; i < b.size() && i < max; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", b[i]);
        s += h;
    }
    if (b.size() > max) s += "...";
    return s;
}

Bytes toBytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

std::string RelayCounters::describe() const {
    return "cloud-connections=" + std::to_string(connections) + " cloud-tls-failures=" + std::to_string(tlsFailures) +
           " cloud-handshakes=" + std::to_string(handshakes) + " cloud-rejects=" + std::to_string(rejects) +
           " cloud-offline=" + std::to_string(offline) + " cloud-frames-in=" + std::to_string(framesIn) +
           " cloud-frames-out=" + std::to_string(framesOut) + " cloud-bad-frames=" + std::to_string(badFrames) +
           " cloud-pings=" + std::to_string(pings) + " cloud-pongs=" + std::to_string(pongs) +
           " cloud-drops=" + std::to_string(drops);
}

// One piece of output: what one SSL_write sends, so one TLS record.
struct Outgoing {
    RelayClock::time_point due;
    Bytes bytes;
    std::uint32_t frames = 0;   // WebSocket frames this piece completes
    std::uint32_t answers = 0;  // device frames among them (close-after counts these)
    bool held = false;          // merge-frames: still open for the next frame
    RelayClock::time_point heldFrom{};
    bool started = false;  // a write of it is under way and must be repeated as it is
};

struct CloudRelay::Client {
    enum class Phase { Tls, Request, Open, Closing };

    Client(int fd, SSL* ssl) : fd(fd), ssl(ssl) {}
    ~Client() {
        SSL_free(ssl);
        ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd;
    SSL* ssl;
    Phase phase = Phase::Tls;
    Bytes in;
    std::deque<Outgoing> out;
    std::size_t queued = 0;
    RelayClock::time_point lastDue{};
    bool wantWrite = false;  // TLS needs the socket writable before it can go on
    bool closeSent = false;
    bool closeWhenFlushed = false;      // Closing: close once the output has gone
    RelayClock::time_point closeBy{};   // Closing: close at the latest then
    std::optional<WsOpcode> messageOp;  // a fragmented message is being assembled
    Bytes message;
    std::deque<Bytes> requests;  // request records waiting for the board
};

CloudRelay::CloudRelay(SimBoard& board, std::uint16_t port, const std::vector<std::string>& extraNames,
                       RelayLoginOverride login)
    : board_(board), tls_(extraNames), override_(std::move(login)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::system_error(errno, std::generic_category(), "cloud relay socket");
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const int e = errno;
        ::close(listen_);
        throw std::system_error(e, std::generic_category(), "cloud relay on 127.0.0.1:" + std::to_string(port));
    }
    port_ = ntohs(a.sin_port);
}

CloudRelay::~CloudRelay() {
    client_.reset();
    ::close(listen_);
}

RelayLogin CloudRelay::login() const {
    const TNetWorkRec& net = board_.record().Net;
    return {override_.uid.value_or(net.UID.text()), override_.user.value_or(net.USER.text()),
            override_.password.value_or(net.PASSWORD.text())};
}

void CloudRelay::fillPoll(pollfd* fds) const {
    fds[0] = {listen_, POLLIN, 0};
    fds[1] = {client_ ? client_->fd : -1, static_cast<short>(POLLIN | (client_ && client_->wantWrite ? POLLOUT : 0)),
              0};
}

std::optional<RelayClock::time_point> CloudRelay::nextWake() const {
    if (!client_) return std::nullopt;
    std::optional<RelayClock::time_point> wake;
    // A piece whose write is under way waits for the socket, not the clock.
    if (!client_->out.empty() && !client_->out.front().started) wake = client_->out.front().due;
    if (client_->phase == Client::Phase::Closing && !client_->closeWhenFlushed)
        wake = wake ? std::min(*wake, client_->closeBy) : client_->closeBy;
    if (!allServed()) wake = wake ? std::min(*wake, board_.readyAt()) : board_.readyAt();
    return wake;
}

bool CloudRelay::allServed() const {
    return !client_ || client_->phase != Client::Phase::Open || client_->requests.empty();
}

void CloudRelay::service(const pollfd* fds, RelayClock::time_point now) {
    if (fds[0].revents & POLLIN) accept();
    if (client_) pump(now);
}

void CloudRelay::settle(std::chrono::milliseconds quiet) {
    const auto end = RelayClock::now() + kSettleLimit;
    while (client_ && RelayClock::now() < end) {
        pollfd p{client_->fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
        pump(RelayClock::now());
    }
}

void CloudRelay::accept() {
    while (true) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) log(std::string("accept: ") + std::strerror(errno));
            return;
        }
        ++counters_.connections;
        // Answers are small and must leave at once, each in its own segment.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (client_) close(false, "a new connection replaces it");
        SSL* ssl = SSL_new(tls_.context());
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            log("TLS: " + openSslError());
            SSL_free(ssl);
            ::close(fd);
            continue;
        }
        SSL_set_accept_state(ssl);
        client_ = std::make_unique<Client>(fd, ssl);
        log("connection " + std::to_string(counters_.connections) + " accepted");
    }
}

// Moves the connection on as far as it goes without waiting.
void CloudRelay::pump(RelayClock::time_point now) {
    Client& c = *client_;
    c.wantWrite = false;
    if (c.phase == Client::Phase::Tls) {
        ERR_clear_error();
        const int r = SSL_do_handshake(c.ssl);
        if (r != 1) {
            const int err = SSL_get_error(c.ssl, r);
            if (err == SSL_ERROR_WANT_READ) return;
            if (err == SSL_ERROR_WANT_WRITE) {
                c.wantWrite = true;
                return;
            }
            ++counters_.tlsFailures;
            close(false, "TLS handshake failed: " + openSslError());
            return;
        }
        c.phase = Client::Phase::Request;
        log(std::string("TLS up: ") + SSL_get_version(c.ssl));
    }
    if (!readIn(now)) return;
    serveRequests(now);
    if (!flush(now)) return;
    Client& k = *client_;
    if (k.phase == Client::Phase::Open && board_.faults().closeAfter == 0u && k.out.empty()) {
        board_.faults().closeAfter.reset();
        ++counters_.drops;
        close(false, "close-after: dropped");
        return;
    }
    if (k.phase == Client::Phase::Closing) {
        if (k.closeWhenFlushed && k.out.empty())
            close(true, "closed");
        else if (!k.closeWhenFlushed && now >= k.closeBy)
            close(false, "no Close from the tool");
    }
}

// Reads everything TLS has for us; false when the connection is gone.
bool CloudRelay::readIn(RelayClock::time_point now) {
    std::uint8_t buf[kReadChunk];
    while (true) {
        Client& c = *client_;
        ERR_clear_error();
        const int n = SSL_read(c.ssl, buf, sizeof buf);
        if (n > 0) {
            // Closing: what the tool still sends is dropped, and a tool that
            // keeps sending does not hold the loop here.
            if (c.phase == Client::Phase::Closing && c.closeWhenFlushed) return true;
            c.in.insert(c.in.end(), buf, buf + n);
            if (!process(now)) return false;
            continue;
        }
        const int err = SSL_get_error(c.ssl, n);
        if (err == SSL_ERROR_WANT_READ) return true;
        if (err == SSL_ERROR_WANT_WRITE) {
            c.wantWrite = true;
            return true;
        }
        close(false, err == SSL_ERROR_ZERO_RETURN ? "the tool closed TLS" : "read: " + openSslError());
        return false;
    }
}

// Works through the received bytes; false when the connection is gone.
bool CloudRelay::process(RelayClock::time_point now) {
    if (client_->phase == Client::Phase::Request && !takeRequest(now)) return true;
    while (client_) {
        Client& c = *client_;
        const bool waitingForClose = c.phase == Client::Phase::Closing && !c.closeWhenFlushed;
        if (c.phase != Client::Phase::Open && !waitingForClose) break;
        auto d = decodeClientFrame(c.in);
        if (d.kind == FrameDecode::Kind::NeedMore) break;
        if (d.kind == FrameDecode::Kind::Refused) {
            refuseFrame(d.closeCode, d.reason);
            break;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(d.consumed));
        ++counters_.framesIn;
        onFrame(std::move(d.frame), now);
    }
    if (client_ && client_->queued > kMaxQueuedBytes) {
        close(false, "the tool reads nothing: output queue full");
        return false;
    }
    return client_ != nullptr;
}

// The opening request; false while it is incomplete or after it was refused.
bool CloudRelay::takeRequest(RelayClock::time_point now) {
    Client& c = *client_;
    // The request ends at its first empty line; one ended by a bare LF is
    // judged (and refused) at once rather than waited on.
    constexpr std::string_view kCrLfEnd = "\n\r\n", kLfEnd = "\n\n";
    const auto crlf = std::search(c.in.begin(), c.in.end(), kCrLfEnd.begin(), kCrLfEnd.end());
    const auto lf = std::search(c.in.begin(), c.in.end(), kLfEnd.begin(), kLfEnd.end());
    HandshakeVerdict v;
    if (crlf == c.in.end() && lf == c.in.end()) {
        if (c.in.size() <= kMaxHandshakeBytes) return false;
        v.reason = "no end of the opening request in " + std::to_string(c.in.size()) + " bytes";
    } else {
        const auto stop = crlf < lf ? crlf + static_cast<std::ptrdiff_t>(kCrLfEnd.size())
                                    : lf + static_cast<std::ptrdiff_t>(kLfEnd.size());
        v = judgeHandshake(
            std::string_view(reinterpret_cast<const char*>(c.in.data()), static_cast<std::size_t>(stop - c.in.begin())),
            login());
        c.in.erase(c.in.begin(), stop);
    }
    enqueue(RelayKind::Handshake, toBytes(handshakeAnswer(v)), now);
    if (v.status != 101) {
        ++counters_.rejects;
        log("opening request refused with " + std::to_string(v.status) + ": " + v.reason);
        c.in.clear();
        c.phase = Client::Phase::Closing;
        c.closeWhenFlushed = true;
        return false;
    }
    ++counters_.handshakes;
    c.phase = Client::Phase::Open;
    if (!v.knownUid) {
        log("UID '" + v.uid + "' is not this board's: central is null");
        sendNotice(now);
        enqueue(RelayKind::Control, closeFrame(kCloseNormal), now);
        c.closeSent = true;
        c.phase = Client::Phase::Closing;
        c.closeBy = now + kCloseWait;
        return true;
    }
    log("WebSocket open for UID '" + v.uid + "'");
    return true;
}

void CloudRelay::onFrame(ClientFrame f, RelayClock::time_point now) {
    Client& c = *client_;
    switch (f.opcode) {
        case WsOpcode::Ping: enqueue(RelayKind::Control, encodeServerFrame(WsOpcode::Pong, f.payload), now); return;
        case WsOpcode::Pong:
            if (f.payload == toBytes(kPingData)) {
                ++counters_.pongs;
                log("pong");
            } else {
                log("pong with other data: " + hexDump(f.payload));
            }
            return;
        case WsOpcode::Close: {
            // Echo the status code, then close the TCP connection first, as a
            // server does (RFC 6455, 7.1.1).
            if (!c.closeSent) {
                Bytes code;
                if (f.payload.size() >= 2) code.assign(f.payload.begin(), f.payload.begin() + 2);
                enqueue(RelayKind::Control, encodeServerFrame(WsOpcode::Close, code), now);
                c.closeSent = true;
            }
            log("Close from the tool");
            c.phase = Client::Phase::Closing;
            c.closeWhenFlushed = true;
            return;
        }
        default: break;
    }
    if (c.phase != Client::Phase::Open) return;  // after our Close, only the tool's Close counts
    if (f.opcode == WsOpcode::Continuation) {
        if (!c.messageOp) return refuseFrame(kCloseProtocolError, "continuation without a message");
        if (c.message.size() + f.payload.size() > kMaxMessageBytes)
            return refuseFrame(kCloseTooBig, "fragmented message too long");
        c.message.insert(c.message.end(), f.payload.begin(), f.payload.end());
    } else {
        if (c.messageOp) return refuseFrame(kCloseProtocolError, "a new message inside a fragmented one");
        c.messageOp = f.opcode;
        c.message = std::move(f.payload);
    }
    if (!f.fin) return;
    const WsOpcode op = *c.messageOp;
    c.messageOp.reset();
    onMessage(op, std::exchange(c.message, {}), now);
}

void CloudRelay::onMessage(WsOpcode op, const Bytes& message, RelayClock::time_point now) {
    if (op != WsOpcode::Binary) {
        log("text message ignored: " + hexDump(message));
        return;
    }
    const auto req = deviceFrameRequest(message);
    if (!req.record) {
        ++counters_.badFrames;
        log("device frame refused (" + req.refused + "): " + hexDump(message));
        return;
    }
    client_->requests.push_back(*req.record);
    serveRequests(now);
}

// Hands the waiting requests to the board, in order, as long as it is ready
// for them. Only an open connection is served: after a Close, what waits is
// dropped with the connection.
void CloudRelay::serveRequests(RelayClock::time_point now) {
    while (client_ && client_->phase == Client::Phase::Open && !client_->requests.empty() && now >= board_.readyAt()) {
        const Bytes request = std::move(client_->requests.front());
        client_->requests.pop_front();
        if (auto answer = board_.handle(request, now))
            enqueue(RelayKind::Board, encodeServerFrame(WsOpcode::Binary, answerDeviceFrame(answer->bytes)),
                    answer->at);
    }
}

void CloudRelay::refuseFrame(std::uint16_t code, const std::string& reason) {
    Client& c = *client_;
    log("frame refused (" + reason + "): closing with " + std::to_string(code));
    if (!c.closeSent) enqueue(RelayKind::Control, closeFrame(code), RelayClock::now());
    c.closeSent = true;
    c.in.clear();
    c.phase = Client::Phase::Closing;
    c.closeWhenFlushed = true;
}

void CloudRelay::sendNotice(RelayClock::time_point now) {
    ++counters_.offline;
    enqueue(RelayKind::Notice, encodeServerFrame(WsOpcode::Text, toBytes(kOfflineNotice)), now);
}

bool CloudRelay::push(const Bytes& record, bool raw, RelayClock::time_point now) {
    if (!client_ || client_->phase != Client::Phase::Open) return false;
    enqueue(RelayKind::Board, encodeServerFrame(WsOpcode::Binary, raw ? record : answerDeviceFrame(record)), now);
    return true;
}

bool CloudRelay::ping(RelayClock::time_point now) {
    if (!client_ || client_->phase != Client::Phase::Open) return false;
    ++counters_.pings;
    enqueue(RelayKind::Control, encodeServerFrame(WsOpcode::Ping, toBytes(kPingData)), now);
    return true;
}

bool CloudRelay::centralNull(RelayClock::time_point now) {
    if (!client_ || client_->phase != Client::Phase::Open) return false;
    sendNotice(now);
    return true;
}

// Queues one piece of output, shaped by the faults: device frames start
// `delay` late; frames (not control frames or the HTTP answer) are split or
// merged. Pieces leave in order.
void CloudRelay::enqueue(RelayKind kind, Bytes bytes, RelayClock::time_point now) {
    Client& c = *client_;
    const Faults& f = board_.faults();
    const RelayClock::time_point due = std::max(kind == RelayKind::Board ? now + f.delay : now, c.lastDue);
    const std::uint32_t frames = kind == RelayKind::Handshake ? 0 : 1;
    const std::uint32_t answers = kind == RelayKind::Board ? 1 : 0;
    c.queued += bytes.size();
    if (kind != RelayKind::Control && f.mergeFrames) {
        if (!c.out.empty() && c.out.back().held) {
            Outgoing& o = c.out.back();
            o.bytes.insert(o.bytes.end(), bytes.begin(), bytes.end());
            o.frames += frames;
            o.answers += answers;
            o.held = false;
            o.due = std::max(o.heldFrom, due);
            c.lastDue = o.due;
            return;
        }
        c.out.push_back({due + kMergeWait, std::move(bytes), frames, answers, true, due});
        c.lastDue = due;
        return;
    }
    if ((kind == RelayKind::Board || kind == RelayKind::Notice) && f.splitFrames && bytes.size() >= 2) {
        const auto half = bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2);
        c.out.push_back({due, Bytes(bytes.begin(), half)});
        c.out.push_back({due + kSplitPause, Bytes(half, bytes.end()), frames, answers});
        c.lastDue = due + kSplitPause;
        return;
    }
    c.out.push_back({due, std::move(bytes), frames, answers});
    c.lastDue = due;
}

// Writes every piece that is due, each with one SSL_write; false when the
// connection is gone.
bool CloudRelay::flush(RelayClock::time_point now) {
    while (client_ && !client_->out.empty()) {
        Client& c = *client_;
        Outgoing& o = c.out.front();
        if (!o.started && o.due > now) return true;
        o.held = false;
        ERR_clear_error();
        const int n = SSL_write(c.ssl, o.bytes.data(), static_cast<int>(o.bytes.size()));
        if (n <= 0) {
            const int err = SSL_get_error(c.ssl, n);
            if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                o.started = true;
                c.wantWrite = err == SSL_ERROR_WANT_WRITE;
                return true;
            }
            close(false, "write: " + openSslError());
            return false;
        }
        counters_.framesOut += o.frames;
        const std::uint32_t answers = o.answers;
        c.queued -= std::min(c.queued, o.bytes.size());
        c.out.pop_front();
        auto& closeAfter = board_.faults().closeAfter;
        if (answers && closeAfter && c.phase == Client::Phase::Open) {
            *closeAfter -= std::min(*closeAfter, answers);
            if (*closeAfter == 0) {
                closeAfter.reset();
                ++counters_.drops;
                close(false, "close-after: dropped");
                return false;
            }
        }
    }
    return client_ != nullptr;
}

void CloudRelay::close(bool graceful, const std::string& why) {
    if (!client_) return;
    // A graceful end says close_notify first; a drop just goes away, like a
    // relay that lost its line.
    if (graceful) SSL_shutdown(client_->ssl);
    log("connection closed: " + why);
    client_.reset();
}

void CloudRelay::log(const std::string& line) const {
    if (log_) log_("cloud: " + line);
}

}  // namespace dalv::sim
