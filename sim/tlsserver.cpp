/*
 * Builds, at construction, a P-256 key and a self-signed version 3 certificate with
 * subjectAltNames and CA extensions, then a TLS server context that presents them. Each failed
 * OpenSSL step goes through fail, which appends the oldest queued OpenSSL error to the message.
 * The certificate is kept so that its PEM text can be handed to clients as the CA they trust.
 */
#include "sim/tlsserver.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace dalv::sim {

namespace {

constexpr long kValidBeforeNow = 60L * 60;      // clocks a little apart still agree
constexpr long kValidFor = 30L * 24 * 60 * 60;  // far beyond any test run
constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + openSslError()); }

// Lets unique_ptr free an OpenSSL object with its own free function, chosen at compile time.
template <typename T, void (*Free)(T*)>
struct SslFree {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, SslFree<EVP_PKEY, EVP_PKEY_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, SslFree<GENERAL_NAMES, GENERAL_NAMES_free>>;
using BioPtr = std::unique_ptr<BIO, SslFree<BIO, BIO_free_all>>;

void addName(GENERAL_NAMES* names, int type, const unsigned char* data, int len) {
    // IP addresses are stored as raw octets and names as IA5 text; on failure both fresh objects
    // are freed here because neither has an owner yet.
    ASN1_STRING* value = type == GEN_IPADD ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (!value || !name || !ASN1_STRING_set(value, data, len)) {
        ASN1_STRING_free(value);
        GENERAL_NAME_free(name);
        fail("subjectAltName");
    }
    // After this the name owns value, and after a successful push the list owns name; a failed
    // push frees the name, which also frees value.
    GENERAL_NAME_set0_value(name, type, value);
    if (!sk_GENERAL_NAME_push(names, name)) {
        GENERAL_NAME_free(name);
        fail("subjectAltName");
    }
}

void addDnsName(GENERAL_NAMES* names, const std::string& host) {
    addName(names, GEN_DNS, reinterpret_cast<const unsigned char*>(host.data()), static_cast<int>(host.size()));
}

// One extension written as in an OpenSSL configuration file.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The subject and the issuer are both the certificate itself, as befits a self-signed
    // certificate.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(std::string("extension ") + value);
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext adds a copy, so the extension is freed here whether or not adding succeeded.
    X509_EXTENSION_free(ext);
    if (!ok) fail(std::string("extension ") + value);
}

}  // namespace

std::string openSslError() {
    const unsigned long e = ERR_get_error();
    // Only the oldest error is reported; clearing drops the rest so that they do not surface in a
    // later message.
    ERR_clear_error();
    if (e == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

TlsServer::TlsServer(const std::vector<std::string>& extraNames) {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("key");

    cert_.reset(X509_new());
    X509* x = cert_.get();
    if (!x || !X509_set_version(x, X509_VERSION_3)) fail("certificate");
    // A random serial number, so a client never meets two different
    // certificates with the same issuer and serial.
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("serial number");
    // Clearing the top bit keeps the serial positive when it is read as a signed integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    if (!serialSet) fail("serial number");
    if (!X509_gmtime_adj(X509_getm_notBefore(x), -kValidBeforeNow) ||
        !X509_gmtime_adj(X509_getm_notAfter(x), kValidFor))
        fail("validity");
    if (!X509_set_pubkey(x, key.get())) fail("public key");
    X509_NAME* subject = X509_get_subject_name(x);
    if (!X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                    -1, -1, 0) ||
        !X509_set_issuer_name(x, subject))
        fail("subject");

    NamesPtr names(sk_GENERAL_NAME_new_null());
    if (!names) fail("subjectAltName");
    addDnsName(names.get(), "localhost");
    addName(names.get(), GEN_IPADD, kLoopback, sizeof kLoopback);
    for (const auto& n : extraNames) addDnsName(names.get(), n);
    // The name list is encoded into the certificate, and names still frees its own list when it
    // goes out of scope.
    if (X509_add1_ext_i2d(x, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1) fail("subjectAltName");
    // Its own issuer: a client's CA file holds this very certificate.
    addExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(x, NID_ext_key_usage, "serverAuth");
    addExtension(x, NID_subject_key_identifier, "hash");
    // Must follow the subject key identifier: with the certificate as its own issuer, keyid:always
    // copies that identifier and fails without it.
    addExtension(x, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(x, key.get(), EVP_sha256())) fail("signing the certificate");

    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* c = ctx_.get();
    if (!c) fail("TLS context");
    if (!SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) || !SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION))
        fail("TLS versions");
    // check_private_key confirms that the key matches the certificate set just before.
    if (SSL_CTX_use_certificate(c, x) != 1 || SSL_CTX_use_PrivateKey(c, key.get()) != 1 ||
        SSL_CTX_check_private_key(c) != 1)
        fail("TLS identity");
    // No session tickets: after the handshake only the relay's own records
    // travel, which keeps the record-shaping faults exact.
    SSL_CTX_set_num_tickets(c, 0);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    // A write that meets a full socket is retried from the same queue entry,
    // whose buffer may have moved.
    SSL_CTX_set_mode(c, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

std::string TlsServer::certificatePem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert_.get()) != 1) fail("PEM");
    char* data = nullptr;
    // The returned pointer points into the BIO, so the text is copied into the string before the
    // BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace dalv::sim
