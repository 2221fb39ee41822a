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

using toBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A throw-away P-256 key and a self-signed certificate, valid an hour, whose
// subjectAltName is `altNames` (OpenSSL's form: "DNS:name,IP:address").
class TestIdentity {
public:
    explicit TestIdentity(const std::string& altNames = "DNS:localhost,IP:127.0.0.1");
    ~TestIdentity();
    TestIdentity(const TestIdentity&) = delete;
    TestIdentity& operator=(const TestIdentity&) = delete;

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
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `text` to the file `name` in the directory and returns its path.
    std::string Write(const std::string& name, std::string_view text) const;

private:
    std::filesystem::path path_;
};

// One frame a client sent, its payload unmasked.
struct ClientFrame {
    std::uint8_t head = 0;  // 0: no whole frame came
    bool masked = false;
    toBytes payload;
};

// One accepted connection, TLS already up.
class RelayConn {
public:
    RelayConn(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~RelayConn();
    RelayConn(const RelayConn&) = delete;
    RelayConn& operator=(const RelayConn&) = delete;

    // The opening-handshake request, up to and including its empty line.
    std::string ReadRequest(std::chrono::milliseconds timeout = 5s);
    void Write(const toBytes& bytes);
    void Write(std::string_view text);
    // Up to `n` bytes; fewer when the client closes or `timeout` passes.
    toBytes Read(std::size_t n, std::chrono::milliseconds timeout = 5s);
    // The next whole frame the client sent (7- or 16-bit length form).
    ClientFrame ReadFrame(std::chrono::milliseconds timeout = 5s);
    // Reads until the client closes; true when it did within `timeout`.
    // `extra` receives whatever came before the close.
    bool WaitClosed(std::chrono::milliseconds timeout, toBytes* extra = nullptr);
    // close_notify, then the socket.
    void Close();
    // The socket only, with a reset: no close_notify, no FIN.
    void Abort();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    SSL* ssl_;
    int fd_;
    toBytes pending_;
    bool eof_ = false;
};

class TestRelay {
public:
    explicit TestRelay(const std::string& altNames = "DNS:localhost,IP:127.0.0.1");
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    int Port() const { return port_; }
    const TestIdentity& Identity() const { return identity_; }
    // Accepts the next connection and runs `script` on it, on the relay's
    // thread. A previous script is waited for first.
    void Serve(std::function<void(RelayConn&)> script);
    // Waits for the script to end.
    void Join();

private:
    TestIdentity identity_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// An unmasked frame as the relay sends it.
toBytes ServerFrame(std::uint8_t head, const toBytes& payload);
toBytes ServerFrame(std::uint8_t head, std::string_view payload);
// The unmasked payload of a client frame (7- or 16-bit length), or nothing
// when `frame` is not one whole masked frame.
toBytes UnmaskClientFrame(const toBytes& frame);
