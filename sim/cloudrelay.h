// A loopback stand-in for the maker's cloud relay: a TLS WebSocket server on
// 127.0.0.1 that lets one tool in at a time and plays the simulated board on
// the other side. Every binary message from the tool carries one device frame
// (a read, a write or a direct command); the board's answers go back the same
// way. It runs inside the simulator's poll() loop: non-blocking sockets, no
// threads.
//
// The connection, in order:
//   TLS handshake -> opening request (judged by judgeHandshake)
//     400 / 401   the answer, then the connection is closed
//     101         WebSocket frames; with an unknown UID the notice
//                 "central is null" and a Close follow at once
//
// Faults (Faults) that shape what the tool receives: delay (each device
// frame starts late), splitFrames (each frame in two TLS records 20 ms
// apart), mergeFrames (each frame held up to 200 ms to share one TLS record
// with the next), closeAfter (the connection drops, without a TLS or
// WebSocket close, right after that many more device frames). The board's
// processing time holds back the answer to a write and the requests behind
// it; its serial baud rate does not apply here.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"
#include "sim/tlsserver.h"
#include "sim/wsproto.h"

namespace dalv::sim {

struct RelayCounters {
    std::uint64_t connections = 0;  // TCP connections accepted
    std::uint64_t tlsFailures = 0;  // connections whose TLS handshake failed
    std::uint64_t handshakes = 0;   // opening requests answered 101
    std::uint64_t rejects = 0;      // opening requests answered 400 or 401
    std::uint64_t offline = 0;      // "central is null" notices sent
    std::uint64_t framesIn = 0;     // WebSocket frames received after the handshake
    std::uint64_t framesOut = 0;    // WebSocket frames sent
    std::uint64_t badFrames = 0;    // binary messages that held no device frame request
    std::uint64_t pings = 0;        // Pings sent
    std::uint64_t pongs = 0;        // Pongs received that echo the relay's Ping
    std::uint64_t drops = 0;        // connections dropped on purpose (close-after)

    // One line of "cloud-name=value" pairs.
    std::string describe() const;
};

// Who may log in. Each value left empty here is taken from the board's
// configuration (Net.UID, Net.USER, Net.PASSWORD) at every opening request,
// so a write of NETWORK_ changes the login as it would on a real board.
struct RelayLoginOverride {
    std::optional<std::string> uid;
    std::optional<std::string> user;
    std::optional<std::string> password;
};

class CloudRelay {
public:
    // Listens on 127.0.0.1:`port` (0: a free port). `extraNames` are further
    // DNS names in the certificate. Failures are thrown.
    CloudRelay(SimBoard& board, std::uint16_t port, const std::vector<std::string>& extraNames,
               RelayLoginOverride login);
    ~CloudRelay();
    CloudRelay(const CloudRelay&) = delete;
    CloudRelay& operator=(const CloudRelay&) = delete;

    std::uint16_t port() const { return port_; }
    std::string certificatePem() const { return tls_.certificatePem(); }
    const RelayCounters& counters() const { return counters_; }
    void setLog(std::function<void(std::string_view)> log) { log_ = std::move(log); }

    // The relay's two poll() entries: the listening socket, then the client
    // (fd -1 when there is none).
    static constexpr std::size_t kPollFds = 2;
    void fillPoll(pollfd* fds) const;
    // Does whatever those entries reported, and whatever is due by `now`.
    void service(const pollfd* fds, RelayClock::time_point now);
    // The nearest moment something is due without any input.
    std::optional<RelayClock::time_point> nextWake() const;

    // Takes in what the tool has already sent: returns once the connection
    // has been quiet for `quiet` (at most half a second in all).
    void settle(std::chrono::milliseconds quiet);

    // True when no request of the tool waits for the board (it is busy
    // applying a write).
    bool allServed() const;

    // Operator's pushes; false when no tool is connected past the handshake.
    // `record` is an answer record (sent as a device frame) or, with `raw`,
    // the bytes of one binary message as they are.
    bool push(const Bytes& record, bool raw, RelayClock::time_point now);
    bool ping(RelayClock::time_point now);
    bool centralNull(RelayClock::time_point now);

private:
    struct Client;
    enum class RelayKind { Handshake, Board, Notice, Control };

    RelayLogin login() const;
    void accept();
    void pump(RelayClock::time_point now);
    bool readIn(RelayClock::time_point now);
    bool process(RelayClock::time_point now);
    bool takeRequest(RelayClock::time_point now);
    void onFrame(ClientFrame frame, RelayClock::time_point now);
    void onMessage(WsOpcode op, const Bytes& message, RelayClock::time_point now);
    void serveRequests(RelayClock::time_point now);
    void refuseFrame(std::uint16_t code, const std::string& reason);
    void sendNotice(RelayClock::time_point now);
    void enqueue(RelayKind kind, Bytes bytes, RelayClock::time_point now);
    bool flush(RelayClock::time_point now);
    void close(bool graceful, const std::string& why);
    void log(const std::string& line) const;

    SimBoard& board_;
    TlsServer tls_;
    RelayLoginOverride override_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<Client> client_;
    RelayCounters counters_;
    std::function<void(std::string_view)> log_;
};

}  // namespace dalv::sim
