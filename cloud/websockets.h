// The cloud session: a WebSocket client over TLS 1.2 that reaches one board
// through the maker's cloud relay. The relay pairs this connection with the
// board's own by the board's UID (the query key centralID), checks HTTP
// Basic credentials, relays binary messages (one device frame each) both
// ways, and answers the text "central is null" when no such board is on
// line.
//
// Trust. The request carries the credentials, so it is written only to a
// relay whose certificate verifies (the system's trust store plus CAFile,
// and the name or address in Host) or that the owner accepted through
// OnCertificateProblem. Pings are answered with a Pong carrying their data.
//
// Threads. The owner's thread calls Connect (which blocks until the link is
// up or has failed), sendMessage, sendClose and destroy. Once connected, a reader
// thread of the session waits in poll() on the socket, cuts the stream into
// frames and calls the callbacks. Every SSL call of either thread is made
// under one mutex, so reads and writes never meet on the SSL object.
// Callbacks run on the owner's thread while Connect (or a failing close)
// reports, and on the reader thread afterwards, in the order things arrived;
// they must not block waiting for the owner's thread (hand the work over with
// a queued call) and must not throw. After Destroy returns, no callback of
// that connection runs any more.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configdb/editorstate.h"
#include "configdb/timing.h"

namespace dalv::cloud {

// First 34 characters of an accepted opening-handshake answer (compared
// without regard to letter case).
inline constexpr const char* HTTP_RESPONSE = "HTTP/1.1 101 Switching Protocols\r\n";

// The relay's notice that no board with the UID is connected to it.
inline constexpr const char* CENTRAL_IS_NULL = "central is null";

// Why the relay's certificate could not be verified, for the owner to decide
// whether to go on.
struct CertificateProblem {
    std::string host;    // the host name or address the certificate was checked against
    std::string reason;  // OpenSSL's words for the first verification error
    std::string sha256;  // the leaf certificate's SHA-256 fingerprint: upper-case hex pairs joined by ':'
};

class CloudSession {
public:
    CloudSession();
    ~CloudSession();
    CloudSession(const CloudSession&) = delete;
    CloudSession& operator=(const CloudSession&) = delete;

    // ---- Set by the owner before Connect (taken when Connect is called) ----
    std::int32_t Port = 443;
    std::string Host;       // TCP target, TLS server name and "Host:" header
    std::string ID;         // the board's UID, sent unescaped as centralID
    std::string UserPsw;    // user name, ":", password
    std::int32_t FTag = 0;  // shown after "N° " in the offline message
    // PEM file of extra trust anchors for the relay's certificate; empty: the
    // system's trust store only. A file that cannot be read fails Connect.
    std::string CAFile;

    // The payload of every binary message received.
    std::function<void(std::vector<std::uint8_t>)> RecReceive;
    // Every change of the link's state, with a text for the status bar:
    // hsResolving, hsConnecting and hsConnected while Connect opens the link,
    // hsDisconnected once when an open fails or the link is lost.
    std::function<void(configdb::TIdStatus, std::string)> ConnState;
    // Texts for a message box: why an open failed, a refused handshake
    // answer, "N° <tag> System offline", "Disconnect  <reason>".
    std::function<void(std::string)> OnMessage;
    // The relay's answer to the opening handshake was judged: true when it
    // accepted, false when it refused (the answer went to OnMessage first).
    // A refused answer leaves the next bytes to be judged again, so false may
    // come more than once, and true after it.
    std::function<void(bool accepted)> OnHandshake;
    // Asked on the owner's thread during Connect when the relay's certificate
    // fails verification (chain against the trust store and CAFile, and the
    // name or address in Host), before anything is written to the relay.
    // true: go on; unset or false: the link is closed unused, OnMessage has
    // "The certificate of <host> could not be verified: <reason>" and Connect
    // returns hsDisconnected.
    std::function<bool(const CertificateProblem&)> OnCertificateProblem;

    // Bounds of the blocking steps; tests may widen them.
    std::chrono::milliseconds ConnectTimeout = configdb::timing::kCloudConnectTimeoutMs;
    std::chrono::milliseconds HandshakeTimeout = configdb::timing::kCloudHandshakeTimeoutMs;
    std::chrono::milliseconds WriteTimeout = configdb::timing::kCloudWriteTimeoutMs;
    std::chrono::milliseconds CloseLinger = configdb::timing::kCloudCloseLingerMs;

    // Builds the opening-handshake request (every call) and, when the session
    // is hsDisconnected, opens the link: TCP connect, TLS handshake, the
    // relay's certificate verified (or accepted by OnCertificateProblem),
    // request written, reader started. Returns hsConnected then; hsDisconnected when
    // the open failed (OnMessage has the reason) or the session was not
    // disconnected (nothing is touched). The relay's answer is judged later
    // by the reader: a refused answer is shown through OnMessage and makes the
    // status hsDisconnected while the link stays open. Not to be called from
    // a callback on the reader thread (it returns hsDisconnected there).
    configdb::TIdStatus connect();

    // Sends one message: the bytes as a binary frame, or their base64 as a
    // text frame. 1 when it was written; 0 when the session is not
    // hsConnected, the payload does not fit one frame (over 65535 bytes), or
    // the link turned out to be gone (the status becomes hsDisconnected and
    // ConnState reports it).
    int sendMessage(const std::uint8_t* data, std::size_t len, bool b64);

    // Writes the Close frame while hsConnected; true when it was written. A
    // failed write is shown as "Disconnect  " + the reason.
    bool sendClose();

    // Closes the link: the Close frame when connected, then the TLS and TCP
    // close; stops and joins the reader and releases everything. The status
    // becomes hsDisconnected; ConnState is not called. The object may connect
    // again. Called from a callback on the reader thread, it only asks the
    // reader to stop; the release then happens on the owner's next call or in
    // the destructor.
    void destroy();

    configdb::TIdStatus status() const;
    // The relay accepted the opening handshake and the link has not been lost
    // since.
    bool handshakeAccepted() const;
    // The reader thread of the current link is still running.
    bool readerRunning() const;
    // The request the last Connect built.
    const std::string& httpAnswer() const { return http_; }

    // Bytes of a Sec-WebSocket-Key before base64.
    using WsKey = std::array<std::uint8_t, 16>;

    // The opening-handshake request for this session's ID, Host and UserPsw
    // with a fresh key of 16 bytes from OpenSSL's random source: the bytes
    // written to the link, in the code page of the configuration, each line
    // ended by CR LF, then an empty line. Empty when no random key could be
    // drawn.
    std::string compactRequest() const;
    // The same with a given key: its base64 (24 characters) is the
    // Sec-WebSocket-Key.
    static std::string compactRequest(const std::string& id, const std::string& host, const std::string& userPsw,
                                      const WsKey& key);

    // The Basic credential the relay expects: base64 of the credentials as
    // UTF-16 big-endian (a zero byte before each ASCII character) followed
    // by a 16-bit zero, on one line whatever its length.
    static std::string basicCredential(const std::string& userPsw);

private:
    struct State;
    struct Link;

    bool onReaderThread() const;
    bool open(Link& link, std::string& error);
    // After the TLS handshake: true when the relay's certificate verified or
    // the owner accepted it.
    bool certificateAccepted(const Link& link, std::string& error) const;
    // Ends the current link: stops the reader, optionally sends the Close
    // frame, closes TLS and TCP and releases the link.
    void closeLink(bool sendClose);

    std::shared_ptr<State> state_;
    std::shared_ptr<Link> link_;
    std::thread reader_;
    std::string http_;
};

}  // namespace dalv::cloud
