// A stand-in for the cloud relay on loopback: a TLS server with a throw-away
// self-signed certificate made in-process, which runs one scripted
// conversation per accepted connection on a thread of its own.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A throw-away P-256 key and a self-signed certificate, valid an hour, whose
// subjectAltName is `altNames` (OpenSSL's form: "DNS:name,IP:address").
class TTestIdentity {
public:
    explicit TTestIdentity(const std::string& altNames = "DNS:localhost,IP:127.0.0.1");
    ~TTestIdentity();
    TTestIdentity(const TTestIdentity&) = delete;
    TTestIdentity& operator=(const TTestIdentity&) = delete;

    X509* Certificate() const { return cert_; }
    EVP_PKEY* Key() const { return key_; }
    std::string CertificatePem() const;
    std::string KeyPem() const;
    // The certificate's SHA-256 fingerprint: upper-case hex pairs joined by ':'.
    std::string Sha256() const;

private:
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
};

// A fresh directory under the system's temporary folder, removed with
// everything in it at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `text` to the file `name` in the directory and returns its path.
    std::string Write(const std::string& name, std::string_view text) const;

private:
    std::filesystem::path path_;
};

// One frame a client sent, its payload unmasked.
struct TClientFrame {
    std::uint8_t head = 0;  // 0: no whole frame came
    bool masked = false;
    Bytes payload;
};

// One accepted connection, TLS already up.
class TRelayConn {
public:
    TRelayConn(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~TRelayConn();
    TRelayConn(const TRelayConn&) = delete;
    TRelayConn& operator=(const TRelayConn&) = delete;

    // The opening-handshake request, up to and including its empty line.
    std::string ReadRequest(std::chrono::milliseconds timeout = 5s);
    void Write(const Bytes& bytes);
    void Write(std::string_view text);
    // Up to `n` bytes; fewer when the client closes or `timeout` passes.
    Bytes Read(std::size_t n, std::chrono::milliseconds timeout = 5s);
    // The next whole frame the client sent (7- or 16-bit length form).
    TClientFrame ReadFrame(std::chrono::milliseconds timeout = 5s);
    // Reads until the client closes; true when it did within `timeout`.
    // `extra` receives whatever came before the close.
    bool WaitClosed(std::chrono::milliseconds timeout, Bytes* extra = nullptr);
    // close_notify, then the socket.
    void Close();
    // The socket only, with a reset: no close_notify, no FIN.
    void Abort();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    SSL* ssl_;
    int fd_;
    Bytes pending_;
    bool eof_ = false;
};

class TTestRelay {
public:
    explicit TTestRelay(const std::string& altNames = "DNS:localhost,IP:127.0.0.1");
    ~TTestRelay();
    TTestRelay(const TTestRelay&) = delete;
    TTestRelay& operator=(const TTestRelay&) = delete;

    int Port() const { return port_; }
    const TTestIdentity& Identity() const { return identity_; }
    // Accepts the next connection and runs `script` on it, on the relay's
    // thread. A previous script is waited for first.
    void Serve(std::function<void(TRelayConn&)> script);
    // Waits for the script to end.
    void Join();

private:
    TTestIdentity identity_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// An unmasked frame as the relay sends it.
Bytes ServerFrame(std::uint8_t head, const Bytes& payload);
Bytes ServerFrame(std::uint8_t head, std::string_view payload);
// The unmasked payload of a client frame (7- or 16-bit length), or nothing
// when `frame` is not one whole masked frame.
Bytes UnmaskClientFrame(const Bytes& frame);
