// dalv54-sim's cloud relay run as a program, driven over real TLS on loopback
// by a small WebSocket client written here with OpenSSL. The client trusts
// only the certificate the relay writes with --cert-out.
#include "sim/cloudrelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configdb/base64.h"
#include "configdb/configtree.h"
#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "configdb/sections.h"
#include "devicelink/frames.h"
#include "sim/wsproto.h"
#include "tests/sim/simprocess.h"

using namespace dalv::configdb;
using namespace dalv::link;
using namespace dalv::sim;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using simtest::Clock;
using simtest::hexDump;
using simtest::MsLeft;
using simtest::Sim;

// Copies each char of s into one byte, for text payloads and the raw HTTP request.
Bytes B(std::string_view s) { return {s.begin(), s.end()}; }

// A received WebSocket frame reduced to its first byte and payload, so tests can compare whole
// frames with ==.
struct ServerFrame {
    std::uint8_t b0 = 0;  // FIN and opcode
    Bytes payload;
    bool operator==(const ServerFrame&) const = default;
};

// The server frame at the start of `in`, with its size; nullopt while it is
// incomplete. Server frames are never masked.
std::optional<std::pair<ServerFrame, std::size_t>> TakeFrame(const Bytes& in) {
    // Two bytes are the smallest header: the first byte, then the mask bit with a 7-bit length.
    if (in.size() < 2) return std::nullopt;
    std::size_t at = 2;
    // The low seven bits are the length, or 126 or 127 to say a 16-bit or 64-bit length follows.
    // Example: a 300-byte payload arrives as 0x7E, 0x01, 0x2C, so n becomes 300 and the payload
    // starts at offset 4.
    std::uint64_t n = in[1] & 0x7F;
    if (n == 126) {
        if (in.size() < 4) return std::nullopt;
        n = static_cast<std::uint64_t>(in[2]) << 8 | in[3];
        at = 4;
    } else if (n == 127) {
        if (in.size() < 10) return std::nullopt;
        n = 0;
        for (std::size_t i = 2; i < 10; ++i) n = n << 8 | in[i];
        at = 10;
    }
    // A frame cut across TLS records stays unparsed until the rest has been appended to the
    // buffer.
    if (in.size() < at + n) return std::nullopt;
    ServerFrame f{
        in[0], Bytes(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n))};
    // The size is header plus payload, which callers erase from the front of their buffer.
    return std::make_pair(f, static_cast<std::size_t>(at + n));
}

// Every whole frame in `bytes`; `rest` gets what is left over.
std::vector<ServerFrame> Frames(Bytes bytes, Bytes* rest = nullptr) {
    // Frames are taken from the front of a local copy until a partial frame or nothing remains. A
    // trailing partial frame ends the loop and lands in rest, which is how the split-frames case
    // sees a record without a whole frame.
    std::vector<ServerFrame> out;
    while (auto f = TakeFrame(bytes)) {
        out.push_back(f->first);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(f->second));
    }
    if (rest) *rest = bytes;
    return out;
}

// 0x82 is FIN with the binary opcode, the form in which each device-frame answer is expected.
ServerFrame Binary(const Bytes& payload) { return {0x82, payload}; }

struct ClientOptions {
    std::string host = "localhost";  // checked against the certificate
    int maxVersion = 0;              // e.g. TLS1_2_VERSION; 0: any
};

// The tool's side of the cloud: a blocking TLS client with bounded waits.
class Client {
public:
    // Connects to loopback and runs the TLS handshake, trusting only caFile. Failure is recorded
    // in connected_ and verifyResult_ instead of ending the test, so cases can expect a refused
    // certificate.
    Client(std::uint16_t port, const std::string& caFile, const ClientOptions& o = {}) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Three-second send and receive timeouts keep a blocking SSL_read or SSL_write from
        // hanging when the relay stops answering.
        const timeval tv{3, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // With TCP_NODELAY, each small frame leaves at once instead of waiting behind earlier
        // unacknowledged data.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // On a failed connect no SSL objects are made and connected_ stays false, so write()
        // records a failure instead of writing.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "connect: " << std::strerror(errno);
            return;
        }
        ctx_ = SSL_CTX_new(TLS_client_method());
        // The relay's --cert-out file is the only trust anchor. With SSL_VERIFY_PEER, a chain or
        // name mismatch makes SSL_connect fail.
        SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        if (o.maxVersion) SSL_CTX_set_max_proto_version(ctx_, o.maxVersion);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        in_addr ip{};
        if (::inet_pton(AF_INET, o.host.c_str(), &ip) == 1) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), o.host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl_, o.host.c_str());
            SSL_set1_host(ssl_, o.host.c_str());
        }
        connected_ = SSL_connect(ssl_) == 1;
        // The verify result is read even after a failed handshake, so a refusal can be checked as
        // X509_V_ERR_HOSTNAME_MISMATCH. Clearing the error queue keeps a failed handshake's errors
        // from showing up in later OpenSSL calls on this thread.
        verifyResult_ = SSL_get_verify_result(ssl_);
        ERR_clear_error();
    }
    // Frees in reverse order of creation. Each guard covers a constructor that stopped early.
    ~Client() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would free the same SSL objects and close the same fd twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    long verifyResult() const { return verifyResult_; }
    std::string version() const { return SSL_get_version(ssl_); }

    void write(const Bytes& b) {
        // An ASSERT here returns only from this helper. The failure is recorded and the calling
        // test goes on.
        ASSERT_TRUE(connected_);
        ASSERT_EQ(SSL_write(ssl_, b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
    }
    void write(std::string_view s) { write(B(s)); }

    // A masked client frame; `b0` is FIN and opcode.
    static Bytes Frame(std::uint8_t b0, const Bytes& payload, bool masked = true) {
        Bytes f{b0};
        const std::size_t n = payload.size();
        const std::uint8_t m = masked ? 0x80 : 0x00;
        if (n <= 125) {
            f.push_back(static_cast<std::uint8_t>(m | n));
        } else {
            f.push_back(static_cast<std::uint8_t>(m | 126));
            f.push_back(static_cast<std::uint8_t>(n >> 8));
            f.push_back(static_cast<std::uint8_t>(n));
        }
        // Unmasked, the key stays all zero and is not written, so the XOR below leaves the payload
        // unchanged. The refusal case uses this for its unmasked frame.
        std::uint8_t key[4] = {0, 0, 0, 0};
        if (masked) {
            RAND_bytes(key, 4);
            f.insert(f.end(), key, key + 4);
        }
        // Each payload byte is XORed with key byte i mod 4, the RFC 6455 masking.
        for (std::size_t i = 0; i < n; ++i) f.push_back(payload[i] ^ key[i % 4]);
        return f;
    }
    void send(std::uint8_t b0, const Bytes& payload) { write(Frame(b0, payload)); }
    void sendBinary(const Bytes& payload) { send(0x82, payload); }

    // One receive event: when it arrived and its data, which the timing checks subtract.
    struct Record {
        Clock::time_point at;
        Bytes bytes;  // empty: the connection ended
    };
    // The data of one TLS record (one SSL_read); nullopt when none arrives
    // within `wait`.
    std::optional<Record> record(std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = Clock::now() + wait;
        while (true) {
            // Once the end has been seen, every later call reports it at once without touching the
            // SSL object again.
            if (closed_) return Record{Clock::now(), {}};
            // Bytes OpenSSL has already decrypted do not show on the socket. Polling then could
            // wait out the whole deadline with data already in hand, so poll is skipped.
            if (SSL_pending(ssl_) == 0) {
                pollfd p{fd_, POLLIN, 0};
                // A poll timeout or error means nothing arrived within wait.
                if (::poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
            }
            // 64 KiB is more than a TLS record can carry, so one read can take a whole record.
            std::uint8_t buf[65536];
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) return Record{Clock::now(), Bytes(buf, buf + n)};
            // WANT_READ, such as after a record carrying no application data, loops back to poll.
            // Any other result, including a clean shutdown, marks the connection ended, which the
            // next pass returns as an empty record.
            if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                closed_ = true;
            }
        }
    }

    // The HTTP answer head (up to its empty line); bytes behind it stay for
    // frame().
    std::string answerHead(std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = Clock::now() + wait;
        while (true) {
            // The whole buffer is searched on each pass. Frame bytes that came in the same record
            // as the head stay in stream_.
            const std::string s(stream_.begin(), stream_.end());
            if (auto end = s.find("\r\n\r\n"); end != std::string::npos) {
                stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(end + 4));
                return s.substr(0, end + 4);
            }
            auto r = record(std::chrono::milliseconds(MsLeft(deadline)));
            // On timeout or end, the partial text received so far is returned, so the caller's
            // status check fails and prints it.
            if (!r || r->bytes.empty()) return s;
            stream_.insert(stream_.end(), r->bytes.begin(), r->bytes.end());
        }
    }

    // The next server frame; nullopt on timeout or when the connection ended.
    std::optional<ServerFrame> frame(std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = Clock::now() + wait;
        while (true) {
            // Buffered bytes are used first, so frames that arrived with the head or in one merged
            // record are handed out one at a time before more is read.
            if (auto f = TakeFrame(stream_)) {
                stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(f->second));
                return f->first;
            }
            auto r = record(std::chrono::milliseconds(MsLeft(deadline)));
            // A timeout and an ended connection both give nullopt here; endsWithin tells them
            // apart.
            if (!r || r->bytes.empty()) return std::nullopt;
            stream_.insert(stream_.end(), r->bytes.begin(), r->bytes.end());
        }
    }

    // True when the relay ends the connection within `wait`, after any
    // frames still on their way.
    bool endsWithin(std::chrono::milliseconds wait) {
        // Frames that arrive before the end are read and dropped. Only an empty record, meaning
        // the end, gives true, and a timeout gives false.
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            auto r = record(std::chrono::milliseconds(MsLeft(deadline)));
            if (!r) return false;
            if (r->bytes.empty()) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    bool closed_ = false;
    // Stays -1 when connect failed and no handshake ran.
    long verifyResult_ = -1;
    // Received bytes not yet taken as the answer head or a frame. answerHead and frame share it,
    // so on a new connection the head has to be read before any frame.
    Bytes stream_;
};

// Defaults that a simulator started without --uid or --cloud-user is expected to accept.
struct Login {
    std::string uid = "0123ABC";
    std::string user = "administrator";
    std::string password = "qvelt";
    std::string path = "/ws/admin";
};

// The opening request as the tool writes it, with a fresh RFC key.
std::string Request(const Login& l, std::string* keyOut = nullptr) {
    // Sixteen random bytes, base64 encoded, make the Sec-WebSocket-Key. keyOut lets the caller
    // check the Sec-WebSocket-Accept derived from it.
    std::uint8_t raw[16];
    RAND_bytes(raw, sizeof raw);
    const std::string key = base64Encode(raw);
    if (keyOut) *keyOut = key;
    // The UID goes in the centralID query parameter. The Authorization value is what
    // cloudCredentialValue builds from user and password.
    return "GET " + l.path + "?centralID=" + l.uid +
           " HTTP/1.1\r\n"
           "Pragma: no-cache\r\nCache-Control: no-cache\r\nHost: localhost\r\n"
           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
           key +
           "\r\nOrigin: wss://relay.example\r\nSec-WebSocket-Version: 13\r\n"
           "Authorization: Basic " +
           cloudCredentialValue(l.user, l.password) + "\r\n\r\n";
}

// A device frame with a one-byte zero body and section code s: the read request the relay answers
// with that section's bytes.
Bytes ReadFrame(TField s) { return buildDeviceFrame(std::array<std::uint8_t, 1>{0}.data(), 1, underlying(s), 0); }

// The device frame that answers section s with the record's bytes.
Bytes SectionFrame(const TDataRec& rec, TField s) {
    // A section's stored bytes start with its own code, as output[0] shows below. The frame body
    // skips that byte because the code is passed separately.
    const std::uint8_t* p = sectionPtr(rec, s);
    return buildDeviceFrame(p + 1, sectionInfo(s)->size - 1, underlying(s), 0);
}

TDataRec withFactoryValues() {
    // The global ConfigurationCounter is reset first, so repeated calls start from the same
    // counter value before stampFields.
    ConfigurationCounter = 0;
    auto r = newConfiguration();
    stampFields(*r);
    return *r;
}

// "name=value" from a counters line.
std::string Counter(const std::string& stats, const std::string& name) {
    // Leading spaces on both the key and the line make only whole names match, so "writes" does
    // not match inside "cloud-writes". Example: for "a=1 cloud-drops=2 b=3" and "cloud-drops", the
    // key is found at 4 in the padded line and from = 4 + 13 - 1 = 16, which selects "2". A
    // missing name gives "?", which matches no expected count.
    const std::string key = " " + name + "=";
    const auto at = (" " + stats).find(key);
    if (at == std::string::npos) return "?";
    const auto from = at + key.size() - 1;
    return stats.substr(from, stats.find(' ', from) - from);
}

class SimCloudRelay : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named by process id and test name, so concurrent runs do not collide.
        // remove_all clears anything a previous run left.
        dir_ = fs::temp_directory_path() / ("dalv54-relay-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The simulator is stopped before the directory holding its certificate is removed.
        sim_.reset();
        fs::remove_all(dir_);
    }

    // Starts the simulator with the relay on a free port.
    Sim& start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--cloud", "0", "--cert-out", cert()});
        // Assigning destroys an earlier case's simulator once the new one has been constructed.
        sim_ = std::make_unique<Sim>(args);
        const std::string line = sim_->line();
        EXPECT_TRUE(line.starts_with("cloud 127.0.0.1:")) << "second line: '" << line << "'";
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(line.find(':') + 1)));
        return *sim_;
    }
    std::string cert() const { return (dir_ / "relay.pem").string(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // TLS only, with no WebSocket handshake, for tests that judge the certificate or the handshake
    // themselves.
    std::unique_ptr<Client> connect(const ClientOptions& o = {}) { return std::make_unique<Client>(port_, cert(), o); }
    // A connection past an accepted opening handshake.
    std::unique_ptr<Client> open(const Login& l = {}) {
        auto c = connect();
        EXPECT_TRUE(c->connected());
        c->write(Request(l));
        const std::string head = c->answerHead();
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
        return c;
    }

    fs::path dir_;
    std::unique_ptr<Sim> sim_;
    std::uint16_t port_ = 0;
};

// Each case starts a fresh simulator with its own arguments, so the counters checked at the end
// start from zero for that case alone.
TEST_F(SimCloudRelay, OpeningHandshakeIsJudged) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Login login;
        const char* statusLine;
        bool offline;  // 101, then "central is null" and a Close
    };
    // Each variant differs from the default login in one field only.
    Login wrongPassword, wrongPath, otherUid, installer;
    wrongPassword.password = "qvelT";
    wrongPath.path = "/ws/central";
    otherUid.uid = "9999";
    installer.user = "installer";
    installer.password = "s3cret";
    const Case cases[] = {
        {"factory login, any UID", {}, {}, "HTTP/1.1 101 Switching Protocols", false},
        {"wrong password", {}, wrongPassword, "HTTP/1.1 401 Unauthorized", false},
        {"wrong path", {}, wrongPath, "HTTP/1.1 400 Bad Request", false},
        {"the board's UID", {"--uid", "0123ABC"}, {}, "HTTP/1.1 101 Switching Protocols", false},
        {"another UID", {"--uid", "0123ABC"}, otherUid, "HTTP/1.1 101 Switching Protocols", true},
        {"login given on the command line",
         {"--cloud-user", "installer", "--cloud-password", "s3cret"},
         installer,
         "HTTP/1.1 101 Switching Protocols",
         false},
        {"factory login refused then", {"--cloud-user", "installer"}, {}, "HTTP/1.1 401 Unauthorized", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sim& sim = start(c.args);
        auto client = connect();
        ASSERT_TRUE(client->connected());
        std::string key;
        client->write(Request(c.login, &key));
        const std::string head = client->answerHead();
        EXPECT_TRUE(head.starts_with(std::string(c.statusLine) + "\r\n")) << head;
        // Whether the handshake was accepted is judged from the status code alone.
        const bool accepted = head.starts_with("HTTP/1.1 101 ");
        if (accepted) {
            // The Accept header has to carry webSocketAccept of the exact key sent.
            EXPECT_NE(head.find("\r\nSec-WebSocket-Accept: " + webSocketAccept(key) + "\r\n"), std::string::npos)
                << head;
            EXPECT_NE(head.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << head;
        }
        if (c.offline) {
            // The UID differs from the board's: the relay sends the text "central is null", then a
            // Close. The client echoes the close body and expects the relay to end the connection.
            EXPECT_EQ(client->frame(), (ServerFrame{0x81, B("central is null")}));
            const auto close = client->frame();
            ASSERT_TRUE(close);
            EXPECT_EQ(close->b0, 0x88);
            client->send(0x88, close->payload);
            EXPECT_TRUE(client->endsWithin(2s));
        } else if (accepted) {
            // Open: a read is answered.
            client->sendBinary(ReadFrame(TField::CONFIGURATION_));
            // The answer is compared with a freshly built factory record.
            EXPECT_EQ(client->frame(), Binary(SectionFrame(withFactoryValues(), TField::CONFIGURATION_)));
        } else {
            // For a refused handshake, no frames are expected; the connection just ends.
            EXPECT_TRUE(client->endsWithin(2s));
        }
        const std::string stats = sim.stats();
        // Each case counts in exactly one of cloud-handshakes or cloud-rejects.
        EXPECT_EQ(Counter(stats, "cloud-handshakes"), accepted ? "1" : "0") << stats;
        EXPECT_EQ(Counter(stats, "cloud-rejects"), accepted ? "0" : "1") << stats;
        EXPECT_EQ(Counter(stats, "cloud-offline"), c.offline ? "1" : "0") << stats;
    }
}

TEST_F(SimCloudRelay, CertificateNamesLocalhostLoopbackAndTheCloudName) {
    struct Case {
        std::vector<std::string> args;
        ClientOptions client;
        bool verifies;
        const char* version;  // when it verifies
    };
    const Case cases[] = {
        {{}, {"localhost", 0}, true, nullptr},
        {{}, {"127.0.0.1", 0}, true, nullptr},
        {{}, {"localhost", TLS1_2_VERSION}, true, "TLSv1.2"},
        {{}, {"relay.test", 0}, false, nullptr},
        {{"--cloud-name", "relay.test"}, {"relay.test", 0}, true, nullptr},
    };
    for (const auto& c : cases) {
        // args[1] is the value given after --cloud-name.
        SCOPED_TRACE(c.client.host + (c.args.empty() ? "" : " with " + c.args[1]));
        start(c.args);
        auto client = connect(c.client);
        EXPECT_EQ(client->connected(), c.verifies);
        // The chain is always trusted through the certificate file, so the only failure expected
        // is a hostname mismatch.
        EXPECT_EQ(client->verifyResult(), c.verifies ? X509_V_OK : X509_V_ERR_HOSTNAME_MISMATCH);
        // The protocol version is checked only in the case that caps it at TLS 1.2.
        if (c.version && client->connected()) {
            EXPECT_EQ(client->version(), c.version);
        }
    }
}

TEST_F(SimCloudRelay, PlaysTheBoardBesideTheSerialLine) {
    const TDataRec factory = withFactoryValues();
    Sim& sim = start();
    auto client = open();

    {
        // The serial line still works.
        const int fd = ::open(sim.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        // A serial read request for the configuration section.
        const std::uint8_t request[] = {0x02, underlying(TField::GETREQUEST_), underlying(TField::CONFIGURATION_),
                                        0x03};
        ASSERT_EQ(::write(fd, request, sizeof request), static_cast<ssize_t>(sizeof request));
        Bytes answer;
        const auto deadline = Clock::now() + 3s;
        // Reads until a whole TConfigRec has arrived or 3 s pass. The serial answer is the
        // section's raw bytes, not a device frame.
        while (answer.size() < sizeof(TConfigRec)) {
            pollfd p{fd, POLLIN, 0};
            std::uint8_t b[256];
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n <= 0) break;
            answer.insert(answer.end(), b, b + n);
        }
        ::close(fd);
        const std::uint8_t* rec = sectionPtr(factory, TField::CONFIGURATION_);
        EXPECT_EQ(answer, Bytes(rec, rec + sizeof(TConfigRec)));
    }

    // Every section, byte for byte, as a device frame.
    for (const auto& s : kSections) {
        if (s.field == TField::BOARD_) continue;
        client->sendBinary(ReadFrame(s.field));
        EXPECT_EQ(client->frame(), Binary(SectionFrame(factory, s.field))) << s.tag;
    }

    // A write is stored and acknowledged with RESPONSE_ "OK".
    Bytes output(sectionInfo(TField::OUTPUT1_)->size);
    // A position-dependent fill, so a shifted or partial store would not compare equal. Byte 0
    // holds the section code, as in the record.
    for (std::size_t i = 0; i < output.size(); ++i) output[i] = static_cast<std::uint8_t>(i * 7 + 2);
    output[0] = underlying(TField::OUTPUT1_);
    // The body skips the code byte, as SectionFrame does.
    client->sendBinary(buildDeviceFrame(output.data() + 1, output.size() - 1, underlying(TField::OUTPUT1_), 1));
    EXPECT_EQ(client->frame(), Binary({0x02, 0x00, 0x02, 0x23, 0xD1, 0x4F, 0x4B, 0x01, 0x92, 0x03}));
    const std::string saved = path("board.mc");
    // The board is saved to a file to see what the write stored. The simulator answers with "saved
    // <path>".
    sim.send("save " + saved);
    ASSERT_EQ(sim.line(), "saved " + saved);
    TDataRec board{};
    ASSERT_NO_THROW(board = *loadConfiguration(saved));
    TDataRec expected = factory;
    // Only OUTPUT1_ differs from the factory record, and the whole record is compared, so a change
    // anywhere else fails.
    std::memcpy(sectionPtr(expected, TField::OUTPUT1_), output.data(), output.size());
    EXPECT_EQ(std::memcmp(&board, &expected, sizeof board), 0);

    // Direct commands are counted, not answered; a damaged frame is refused.
    const std::uint8_t restart = underlying(TField::RESTART_), resync = underlying(TField::RESYNC_);
    client->sendBinary(buildDeviceFrame(&restart, 1, underlying(TField::DIRECT_COMMAND_), 1));
    client->sendBinary(buildDeviceFrame(&resync, 1, underlying(TField::DIRECT_COMMAND_), 1));
    Bytes damaged = ReadFrame(TField::SYSTEM_);
    // One bit of the second-to-last byte is flipped. The relay is expected to count the frame in
    // cloud-bad-frames and send nothing.
    damaged[damaged.size() - 2] ^= 1;
    client->sendBinary(damaged);
    // 300 ms of silence shows that neither direct command nor the damaged frame got an answer.
    EXPECT_FALSE(client->frame(300ms));
    std::string stats = sim.stats();
    EXPECT_EQ(Counter(stats, "restarts"), "1") << stats;
    EXPECT_EQ(Counter(stats, "resyncs"), "1") << stats;
    EXPECT_EQ(Counter(stats, "cloud-bad-frames"), "1") << stats;

    // An event entry reaches both paths; the serial line still serves reads.
    sim.send("event 5 1 2 3 4 1700000000");
    // The body the relay is expected to push in an EVENTS_ frame after the event command above.
    const Bytes entry{0x01, 0x02, 0x00, 0xF1, 0x53, 0x65, 0x03, 0x00, 0x05, 0x00, 0x04, 0x00};
    EXPECT_EQ(client->frame(), Binary(buildDeviceFrame(entry.data(), entry.size(), underlying(TField::EVENTS_), 0)));

    // Board faults apply to the cloud answers too.
    sim.send("nak");
    // While nak is set, the same write is answered with "NO" instead of "OK".
    client->sendBinary(buildDeviceFrame(output.data() + 1, output.size() - 1, underlying(TField::OUTPUT1_), 1));
    EXPECT_EQ(client->frame(), Binary(buildDeviceFrame(B("NO").data(), 2, underlying(TField::RESPONSE_), 0)));
    // normal clears nak before silent is set, so only the silence is in force for the next read.
    sim.send("normal");
    sim.send("silent");
    client->sendBinary(ReadFrame(TField::SYSTEM_));
    EXPECT_FALSE(client->frame(300ms));
    stats = sim.stats();
    EXPECT_EQ(Counter(stats, "silenced"), "1") << stats;
}

TEST_F(SimCloudRelay, FaultsShapeTheTlsRecords) {
    const TDataRec factory = withFactoryValues();
    // Expected records are whole encoded server frames, so each record's bytes can be compared
    // exactly.
    const Bytes config = encodeServerFrame(WsOpcode::Binary, SectionFrame(factory, TField::CONFIGURATION_));
    const Bytes system = encodeServerFrame(WsOpcode::Binary, SectionFrame(factory, TField::SYSTEM_));
    // Both requests go in one SSL_write, so the relay receives them together.
    auto twoReads = [](Client& c) {
        Bytes both = Client::Frame(0x82, ReadFrame(TField::CONFIGURATION_));
        const Bytes second = Client::Frame(0x82, ReadFrame(TField::SYSTEM_));
        both.insert(both.end(), second.begin(), second.end());
        c.write(both);
    };
    Sim& sim = start();

    {
        SCOPED_TRACE("normal: one frame per record, even when read late");
        auto c = open();
        twoReads(*c);
        // The pause lets both answers arrive before reading. Two records then show that the relay
        // kept them apart, rather than the client having read early.
        std::this_thread::sleep_for(100ms);
        auto r1 = c->record(), r2 = c->record();
        ASSERT_TRUE(r1 && r2);
        EXPECT_EQ(r1->bytes, config);
        EXPECT_EQ(r2->bytes, system);
    }
    {
        SCOPED_TRACE("split-frames: two records, a pause between them");
        sim.send("split-frames");
        auto c = open();
        c->sendBinary(ReadFrame(TField::CONFIGURATION_));
        auto r1 = c->record(), r2 = c->record();
        ASSERT_TRUE(r1 && r2);
        Bytes rest;
        // Nothing whole parses from the first record; its leftover plus the second record has to
        // rebuild the config frame exactly.
        EXPECT_TRUE(Frames(r1->bytes, &rest).empty()) << "the first record holds a whole frame";
        rest.insert(rest.end(), r2->bytes.begin(), r2->bytes.end());
        EXPECT_EQ(rest, config);
        EXPECT_GE(r2->at - r1->at, 15ms);
    }
    {
        SCOPED_TRACE("merge-frames: two answers in one record");
        // The simulator is shared across these blocks, so each block first sends normal to clear
        // the previous fault.
        sim.send("normal");
        sim.send("merge-frames");
        auto c = open();
        twoReads(*c);
        auto r = c->record();
        ASSERT_TRUE(r);
        Bytes rest;
        EXPECT_EQ(Frames(r->bytes, &rest),
                  (std::vector<ServerFrame>{Binary(SectionFrame(factory, TField::CONFIGURATION_)),
                                            Binary(SectionFrame(factory, TField::SYSTEM_))}));
        EXPECT_TRUE(rest.empty());
        // A lone answer still leaves, after the wait for a partner.
        const auto sent = Clock::now();
        c->sendBinary(ReadFrame(TField::CONFIGURATION_));
        r = c->record();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->bytes, config);
        // A lone answer is held at least 150 ms before it leaves alone.
        EXPECT_GE(r->at - sent, 150ms);
    }
    {
        SCOPED_TRACE("delay: each answer starts late");
        sim.send("normal");
        sim.send("delay 300");
        auto c = open();
        const auto sent = Clock::now();
        c->sendBinary(ReadFrame(TField::CONFIGURATION_));
        auto r = c->record();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->bytes, config);
        // The expected delay is 290 ms, not 300, leaving room for timer granularity.
        EXPECT_GE(r->at - sent, 290ms);
    }
    {
        SCOPED_TRACE("close-after: the connection drops after that many answers");
        sim.send("normal");
        sim.send("close-after 2");
        auto c = open();
        for (int i = 0; i < 2; ++i) {
            c->sendBinary(ReadFrame(TField::CONFIGURATION_));
            EXPECT_EQ(c->frame(), Binary(SectionFrame(factory, TField::CONFIGURATION_))) << "answer " << i + 1;
        }
        // After the second answer, the relay is expected to end the connection.
        EXPECT_TRUE(c->endsWithin(2s));
        const std::string stats = sim.stats();
        EXPECT_EQ(Counter(stats, "cloud-drops"), "1") << stats;
        // The fault was spent: the next connection is served.
        auto next = open();
        next->sendBinary(ReadFrame(TField::CONFIGURATION_));
        EXPECT_EQ(next->frame(), Binary(SectionFrame(factory, TField::CONFIGURATION_)));
    }
}

TEST_F(SimCloudRelay, ProcessingTimeHoldsTheAcknowledgementAndTheRequestsBehindIt) {
    Sim& sim = start({"--process-ms", "300"});
    auto c = open();
    // A 0x11 fill, with byte 0 set to the section code.
    Bytes output(sectionInfo(TField::OUTPUT1_)->size, 0x11);
    output[0] = underlying(TField::OUTPUT1_);
    // A write, a read and a write in one go: each waits until the write
    // before it is applied.
    const Bytes write =
        Client::Frame(0x82, buildDeviceFrame(output.data() + 1, output.size() - 1, underlying(TField::OUTPUT1_), 1));
    const Bytes read = Client::Frame(0x82, ReadFrame(TField::SYSTEM_));
    // Write, read and write travel in one TLS write, so all three are queued together.
    Bytes three = write;
    three.insert(three.end(), read.begin(), read.end());
    three.insert(three.end(), write.begin(), write.end());
    const ServerFrame ok = Binary(buildDeviceFrame(B("OK").data(), 2, underlying(TField::RESPONSE_), 0));
    const auto sent = Clock::now();
    c->write(three);
    EXPECT_EQ(c->frame(), ok);
    // The first OK comes only after the 300 ms processing time.
    EXPECT_GE(Clock::now() - sent, 290ms);
    // The read is answered after the first write is applied and still shows factory SYSTEM_, since
    // the write touched only OUTPUT1_.
    EXPECT_EQ(c->frame(), Binary(SectionFrame(withFactoryValues(), TField::SYSTEM_)));
    EXPECT_EQ(c->frame(), ok);
    // The second write adds another processing period: at least 590 ms in all.
    EXPECT_GE(Clock::now() - sent, 590ms);
    const std::string stats = sim.stats();
    // Both writes are counted.
    EXPECT_EQ(Counter(stats, "writes"), "2") << stats;
}

TEST_F(SimCloudRelay, ControlFramesAndProtocolErrors) {
    Sim& sim = start();
    {
        SCOPED_TRACE("the relay's ping, answered by the client");
        auto c = open();
        // The ping command makes the relay send a ping carrying "dalv", which the client answers
        // with a pong carrying the same data.
        sim.send("ping");
        const auto ping = c->frame();
        ASSERT_TRUE(ping);
        EXPECT_EQ(*ping, (ServerFrame{0x89, B("dalv")}));
        c->send(0x8A, ping->payload);
        sim.send("central-null");
        EXPECT_EQ(c->frame(), (ServerFrame{0x81, B("central is null")}));
        // The client's ping is answered with its data.
        c->send(0x89, B("abc"));
        EXPECT_EQ(c->frame(), (ServerFrame{0x8A, B("abc")}));
        // A message in two fragments is one device frame.
        const Bytes read = ReadFrame(TField::NETWORK_);
        // The first four bytes go in a binary frame without FIN (0x02), the rest in a continuation
        // frame with FIN (0x80).
        c->send(0x02, Bytes(read.begin(), read.begin() + 4));
        c->send(0x80, Bytes(read.begin() + 4, read.end()));
        EXPECT_EQ(c->frame(), Binary(SectionFrame(withFactoryValues(), TField::NETWORK_)));
        // A Close is echoed, then the relay ends the connection.
        c->send(0x88, {0x03, 0xE8});
        EXPECT_EQ(c->frame(), (ServerFrame{0x88, {0x03, 0xE8}}));
        EXPECT_TRUE(c->endsWithin(2s));
        const std::string stats = sim.stats();
        EXPECT_EQ(Counter(stats, "cloud-pings"), "1") << stats;
        EXPECT_EQ(Counter(stats, "cloud-pongs"), "1") << stats;
    }
    struct Refusal {
        const char* what;
        Bytes frame;
        Bytes closeBody;
    };
    const Bytes read = ReadFrame(TField::CONFIGURATION_);
    // Each refusal is answered with a Close carrying closeBody, then the relay ends the
    // connection.
    const Refusal refusals[] = {
        {"an unmasked frame", Client::Frame(0x82, read, false), {0x03, 0xEA}},
        {"70000 bytes announced", {0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0x11, 0x70, 1, 2, 3, 4}, {0x03, 0xF1}},
        {"a reserved opcode", Client::Frame(0x83, read), {0x03, 0xEA}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        auto c = open();
        c->write(r.frame);
        EXPECT_EQ(c->frame(), (ServerFrame{0x88, r.closeBody}));
        EXPECT_TRUE(c->endsWithin(2s));
    }
    // A new connection replaces the one before it.
    auto first = open();
    auto second = open();
    EXPECT_TRUE(first->endsWithin(2s));
    second->sendBinary(read);
    EXPECT_EQ(second->frame(), Binary(SectionFrame(withFactoryValues(), TField::CONFIGURATION_)));
}

}  // namespace
