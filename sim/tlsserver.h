// The cloud relay's TLS identity: a key and a self-signed certificate made
// at start, and the server context that presents them. The certificate names
// localhost, 127.0.0.1 and any further host names given, so a client that
// trusts it (a CA file holding it) verifies the relay like a real service.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

namespace dalv::sim {

class TlsServer {
public:
    // A fresh P-256 key and a certificate valid from an hour ago for 30 days,
    // CN=localhost, with subjectAltName DNS:localhost, IP:127.0.0.1 and
    // DNS:<name> for each of `extraNames`. TLS 1.2 and 1.3 are offered.
    // Failures are thrown as std::runtime_error with OpenSSL's reason.
    explicit TlsServer(const std::vector<std::string>& extraNames = {});

    SSL_CTX* context() const { return ctx_.get(); }

    // The certificate in PEM, for a client's CA file.
    std::string certificatePem() const;

private:
    struct FreeCtx {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct FreeCert {
        void operator()(X509* x) const { X509_free(x); }
    };
    std::unique_ptr<SSL_CTX, FreeCtx> ctx_;
    std::unique_ptr<X509, FreeCert> cert_;
};

// The text of the oldest OpenSSL error queued on this thread, and clears the
// queue; "unknown error" when none is queued.
std::string openSslError();

}  // namespace dalv::sim
