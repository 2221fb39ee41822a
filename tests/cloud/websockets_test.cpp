#include "cloud/websockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../missing_tool.h"
#include "cloud/wsframe.h"
#include "configdb/base64.h"
#include "testrelay.h"

using namespace dalv::configdb;
using namespace dalv::cloud;

extern char** environ;

namespace {

constexpr std::string_view kAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: x\r\n\r\n";
const std::string kUid = "0123456789abcdef0123456789ABCDEF";

std::string hex(const toBytes& v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto b : v) {
        if (!s.empty()) s += ' ';
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

toBytes pattern(std::size_t n) {
    toBytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return b;
}

toBytes operator+(toBytes a, const toBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

toBytes bytesOf(std::string_view s) { return toBytes(s.begin(), s.end()); }

// Waits until `pred` holds, looking every few milliseconds.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What the session told its owner, from whichever thread.
class CallbackLog {
public:
    void Attach(CloudSession& s) {
        s.RecReceive = [this](std::vector<std::uint8_t> b) { add([&] { received_.push_back(std::move(b)); }); };
        s.ConnState = [this](TIdStatus st, std::string) { add([&] { states_.push_back(st); }); };
        s.OnMessage = [this](std::string m) { add([&] { messages_.push_back(std::move(m)); }); };
        s.OnHandshake = [this](bool accepted) { add([&] { handshakes_.push_back(accepted); }); };
    }

    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, pred);
    }

    std::vector<toBytes> received() {
        std::lock_guard lock(m_);
        return received_;
    }
    std::vector<TIdStatus> states() {
        std::lock_guard lock(m_);
        return states_;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(m_);
        return messages_;
    }
    std::vector<bool> handshakes() {
        std::lock_guard lock(m_);
        return handshakes_;
    }
    long count(TIdStatus s) {
        std::lock_guard lock(m_);
        return std::count(states_.begin(), states_.end(), s);
    }

    // For WaitFor predicates (called with the lock held).
    std::vector<toBytes> received_;
    std::vector<TIdStatus> states_;
    std::vector<std::string> messages_;
    std::vector<bool> handshakes_;

private:
    template <typename F>
    void add(F f) {
        {
            std::lock_guard lock(m_);
            f();
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
};

class CloudSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws.Host = "127.0.0.1";
        ws.Port = relay.Port();
        ws.ID = kUid;
        ws.UserPsw = "admin:secret";
        ws.CAFile = dir.Write("relay.pem", relay.Identity().CertificatePem());
        // Loaded machines and sanitizers are slow; the default bounds are
        // tested on their own below.
        ws.ConnectTimeout = 5s;
        ws.HandshakeTimeout = 5s;
        ev.Attach(ws);
    }

    TestRelay relay;
    TempDir dir;
    CallbackLog ev;
    CloudSession ws;  // declared last: closed before the relay is waited for
};

TEST_F(CloudSessionTest, ConnectsAndDeliversBinaryMessagesWhateverTheReads) {
    const toBytes big = pattern(300);  // 16-bit length form
    std::string request;
    toBytes sentBinary, sentText, closeFrame, afterClose;
    ClientFrame pong;
    bool closed = false;
    relay.Serve([&](RelayConn& c) {
        request = c.ReadRequest();
        // The answer and a frame in one write.
        c.Write(bytesOf(kAnswer) + ServerFrame(0x82, toBytes{1}));
        // A frame split over two writes.
        const toBytes split = ServerFrame(0x82, big);
        c.Write(toBytes(split.begin(), split.begin() + 5));
        std::this_thread::sleep_for(50ms);
        c.Write(toBytes(split.begin() + 5, split.end()));
        // Several frames in one write; ping and text reach no callback.
        c.Write(ServerFrame(0x82, toBytes{3}) + ServerFrame(0x89, "hi") + ServerFrame(0x81, "QUJD") +
                ServerFrame(0x82, toBytes{4}));
        // The ping is answered with its data, masked.
        pong = c.ReadFrame();
        sentBinary = c.Read(9);
        sentText = c.Read(10);
        closeFrame = c.Read(6);
        closed = c.WaitClosed(5s, &afterClose);
    });

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    EXPECT_EQ(ws.status(), TIdStatus::hsConnected);
    EXPECT_EQ(ev.states(),
              (std::vector<TIdStatus>{TIdStatus::hsResolving, TIdStatus::hsConnecting, TIdStatus::hsConnected}));
    ASSERT_TRUE(ev.WaitFor([&] { return ev.received_.size() >= 4; }));
    EXPECT_EQ(ev.received(), (std::vector<toBytes>{{1}, big, {3}, {4}}));
    EXPECT_TRUE(ws.handshakeAccepted());
    EXPECT_EQ(ev.handshakes(), std::vector<bool>{true});
    EXPECT_TRUE(ws.readerRunning());

    // Connected already: refused, nothing written (the relay reads the
    // frames below right after the request).
    const std::string firstRequest = ws.httpAnswer();
    EXPECT_EQ(ws.connect(), TIdStatus::hsDisconnected);
    EXPECT_EQ(ws.status(), TIdStatus::hsConnected);

    // What one frame cannot carry is refused whole, never cut.
    const toBytes tooBig(65536);
    EXPECT_EQ(ws.sendMessage(tooBig.data(), tooBig.size(), false), 0);
    EXPECT_EQ(ws.sendMessage(tooBig.data(), 49152, true), 0);  // 65536 base64 characters
    EXPECT_EQ(ws.status(), TIdStatus::hsConnected);

    const std::uint8_t cmd[3] = {0x0A, 0x0B, 0x0C};
    EXPECT_EQ(ws.sendMessage(cmd, 3, false), 1);
    EXPECT_EQ(ws.sendMessage(cmd, 3, true), 1);
    ws.destroy();
    relay.Join();

    EXPECT_EQ(request, firstRequest);
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    EXPECT_FALSE(ws.handshakeAccepted());
    EXPECT_FALSE(ws.readerRunning());
    EXPECT_EQ(pong.head, 0x8A);
    EXPECT_TRUE(pong.masked);
    EXPECT_EQ(pong.payload, bytesOf("hi"));
    ASSERT_EQ(sentBinary.size(), 9u);
    EXPECT_EQ(sentBinary[0], 0x82);
    EXPECT_EQ(hex(UnmaskClientFrame(sentBinary)), "0A 0B 0C");
    ASSERT_EQ(sentText.size(), 10u);
    EXPECT_EQ(sentText[0], 0x81);
    EXPECT_EQ(UnmaskClientFrame(sentText), bytesOf("CgsM"));
    EXPECT_EQ(hex(closeFrame), "88 80 00 00 00 00");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(afterClose.empty()) << hex(afterClose);
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 0) << "Destroy reports nothing";
}

TEST_F(CloudSessionTest, RefusedAnswerIsShownAndTheNextReadIsJudgedAgain) {
    std::promise<void> go;
    auto goSignal = go.get_future();
    toBytes afterAnswer;
    bool closed = false;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write("HTTP/1.1 101 Switchi");  // 20 bytes cannot be an accepted answer
        goSignal.wait_for(5s);
        c.Write("http/1.1 101 switching protocols\r\n\r\n");
        closed = c.WaitClosed(5s, &afterAnswer);
    });

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(ev.WaitFor([&] { return !ev.messages_.empty(); }));
    EXPECT_EQ(ev.messages(), std::vector<std::string>{"HTTP/1.1 101 Switchi"});
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    EXPECT_FALSE(ws.handshakeAccepted());
    EXPECT_TRUE(ev.WaitFor([&] { return ev.handshakes_ == std::vector<bool>{false}; })) << "the refusal is reported";
    const std::uint8_t b = 1;
    EXPECT_EQ(ws.sendMessage(&b, 1, false), 0);

    // Letter case does not matter; the status stays as the refusal left it.
    go.set_value();
    EXPECT_TRUE(eventually([&] { return ws.handshakeAccepted(); }));
    EXPECT_TRUE(ev.WaitFor([&] { return ev.handshakes_ == std::vector<bool>{false, true}; }));
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 0) << "a refusal is no state report";

    ws.destroy();
    relay.Join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(afterAnswer.empty()) << "no Close frame without a connection: " << hex(afterAnswer);
    EXPECT_EQ(ev.messages().size(), 1u);
}

TEST_F(CloudSessionTest, RelayCloseIsAnsweredOnceAndReportedOnce) {
    toBytes echo, more;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(kAnswer);
        c.Write(ServerFrame(0x88, ""));
        echo = c.Read(6);
        c.Write(ServerFrame(0x88, ""));  // already answered
        more = c.Read(1, 300ms);
        c.Close();
    });

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(
        ev.WaitFor([&] { return std::count(ev.states_.begin(), ev.states_.end(), TIdStatus::hsDisconnected) > 0; }));
    EXPECT_TRUE(eventually([&] { return !ws.readerRunning(); }));
    relay.Join();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 1);
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    EXPECT_FALSE(ws.handshakeAccepted());
    EXPECT_EQ(hex(echo), "88 80 00 00 00 00");
    EXPECT_TRUE(more.empty()) << hex(more);
    const std::uint8_t b = 1;
    EXPECT_EQ(ws.sendMessage(&b, 1, false), 0);
    EXPECT_TRUE(ev.received().empty());
}

TEST_F(CloudSessionTest, OfflineNoticeClosesAndShowsTheTag) {
    ws.FTag = 7;
    toBytes closeFrame, more;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(kAnswer);
        c.Write(ServerFrame(0x81, "Central Is Null"));  // the notice is matched exactly
        c.Write(ServerFrame(0x81, "central is null"));
        closeFrame = c.Read(6);
        c.Write(ServerFrame(0x88, ""));  // the relay's answer to our close is not answered
        more = c.Read(1, 300ms);
        c.Close();
    });

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(ev.WaitFor([&] { return !ev.states_.empty() && ev.states_.back() == TIdStatus::hsDisconnected; }));
    relay.Join();
    EXPECT_EQ(ev.messages(), std::vector<std::string>{"N\xC2\xB0 7 System offline"});
    EXPECT_EQ(hex(closeFrame), "88 80 00 00 00 00");
    EXPECT_TRUE(more.empty()) << hex(more);
    EXPECT_TRUE(ev.received().empty());
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 1);
}

TEST_F(CloudSessionTest, DroppedLinkRefusesSendsAndTheSessionConnectsAgain) {
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(kAnswer);
        c.Abort();
    });
    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    relay.Join();

    // Sends may still reach the socket until the loss is seen; then 0.
    const std::uint8_t cmd[3] = {1, 2, 3};
    int sent = 1;
    for (int i = 0; i < 500 && sent == 1; ++i) {
        sent = ws.sendMessage(cmd, 3, false);
        if (sent == 1) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    ASSERT_TRUE(
        ev.WaitFor([&] { return std::count(ev.states_.begin(), ev.states_.end(), TIdStatus::hsDisconnected) > 0; }));
    EXPECT_TRUE(eventually([&] { return !ws.readerRunning(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 1);
    EXPECT_EQ(ws.sendMessage(cmd, 3, false), 0);

    toBytes closeFrame;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(kAnswer);
        c.Write(ServerFrame(0x82, toBytes{9}));
        closeFrame = c.Read(6);
        c.WaitClosed(5s);
    });
    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(ev.WaitFor([&] { return !ev.received_.empty(); }));
    EXPECT_EQ(ev.received(), std::vector<toBytes>{{9}});
    ws.destroy();
    relay.Join();
    EXPECT_EQ(hex(closeFrame), "88 80 00 00 00 00");
}

TEST_F(CloudSessionTest, DestroyFromItsOwnCallbackStopsDelivery) {
    toBytes closeFrame;
    bool closed = false;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(bytesOf(kAnswer) + ServerFrame(0x82, toBytes{1}) + ServerFrame(0x82, toBytes{2}));
        closeFrame = c.Read(6);
        closed = c.WaitClosed(5s);
    });
    std::atomic<int> calls{0};
    ws.RecReceive = [&](std::vector<std::uint8_t>) {
        ++calls;
        ws.destroy();  // on the reader thread
    };
    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    EXPECT_TRUE(eventually([&] { return !ws.readerRunning(); }));
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    ws.destroy();  // the owner's thread releases what the reader left
    relay.Join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hex(closeFrame), "88 80 00 00 00 00");
    EXPECT_TRUE(closed);
}

TEST(CloudSessionOwner, DeletedFromItsOwnCallback) {
    TestRelay relay;
    std::promise<void> go;
    auto goSignal = go.get_future();
    bool closed = false;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        goSignal.wait_for(5s);
        c.Write(bytesOf(kAnswer) + ServerFrame(0x82, toBytes{1}) + ServerFrame(0x82, toBytes{2}));
        closed = c.WaitClosed(5s);
    });
    auto ws = std::make_unique<CloudSession>();
    ws->Host = "127.0.0.1";
    ws->Port = relay.Port();
    ws->HandshakeTimeout = 5s;
    ws->OnCertificateProblem = [](const CertificateProblem&) { return true; };
    std::atomic<int> calls{0};
    std::atomic<bool> deleted{false};
    ws->RecReceive = [&](std::vector<std::uint8_t>) {
        ++calls;
        ws.reset();  // on the reader thread
        deleted = true;
    };
    ASSERT_EQ(ws->connect(), TIdStatus::hsConnected);
    go.set_value();
    relay.Join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(eventually([&] { return deleted.load(); }));
    EXPECT_EQ(calls, 1);
    // The reader ends right after; the link goes with its last reference.
    std::this_thread::sleep_for(50ms);
}

// A port with nothing listening on it.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(CloudSessionOpen, FailuresAreShownAndReportedWithinTheTimeouts) {
    // Accepts TCP connections (the kernel does) but never speaks TLS.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);

    struct Case {
        const char* what;
        std::string host;
        int port;
        const char* messagePart;
        std::vector<TIdStatus> states;
    };
    const Case cases[] = {
        {"nothing listens",
         "127.0.0.1",
         closedPort(),
         "refused",
         {TIdStatus::hsResolving, TIdStatus::hsConnecting, TIdStatus::hsDisconnected}},
        {"TLS never answers",
         "127.0.0.1",
         ntohs(a.sin_port),
         "timed out",
         {TIdStatus::hsResolving, TIdStatus::hsConnecting, TIdStatus::hsDisconnected}},
        {"no host", "", 443, "resolve", {TIdStatus::hsResolving, TIdStatus::hsDisconnected}},
    };
    for (const auto& c : cases) {
        CloudSession ws;  // the default timeouts of 600 ms
        CallbackLog ev;
        ev.Attach(ws);
        ws.Host = c.host;
        ws.Port = c.port;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ws.connect(), TIdStatus::hsDisconnected) << c.what;
        // Bounded by the session's own timeouts, with room for a loaded
        // machine: a connect that waited for the system's TCP or TLS
        // defaults would take minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5 * (ws.ConnectTimeout + ws.HandshakeTimeout)) << c.what;
        EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected) << c.what;
        EXPECT_FALSE(ws.readerRunning()) << c.what;
        EXPECT_EQ(ev.states(), c.states) << c.what;
        const auto messages = ev.messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_NE(messages[0].find(c.messagePart), std::string::npos) << c.what << ": " << messages[0];
        const std::uint8_t b = 1;
        EXPECT_EQ(ws.sendMessage(&b, 1, false), 0) << c.what;
    }
    ::close(silent);
}

TEST_F(CloudSessionTest, PingsAreAnsweredWithTheirData) {
    const std::vector<toBytes> pings{{}, bytesOf("hi"), pattern(125)};
    std::vector<ClientFrame> pongs;
    toBytes more;
    std::promise<void> checked;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        c.Write(kAnswer);
        for (const auto& p : pings) c.Write(ServerFrame(0x89, p));
        c.Write(ServerFrame(0x89, pattern(126)));  // no valid control frame: no answer
        c.Write(ServerFrame(0x8A, "unasked"));     // a pong is not answered
        c.Write(ServerFrame(0x82, toBytes{7}));
        for (std::size_t i = 0; i < pings.size(); ++i) pongs.push_back(c.ReadFrame());
        more = c.Read(1, 300ms);
        checked.set_value();
        c.WaitClosed(5s);
    });

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(ev.WaitFor([&] { return !ev.received_.empty(); }));
    EXPECT_EQ(checked.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ws.status(), TIdStatus::hsConnected);
    ws.destroy();
    relay.Join();
    ASSERT_EQ(pongs.size(), pings.size());
    for (std::size_t i = 0; i < pings.size(); ++i) {
        EXPECT_EQ(pongs[i].head, 0x8A) << i;
        EXPECT_TRUE(pongs[i].masked) << i;
        EXPECT_EQ(pongs[i].payload, pings[i]) << i;
    }
    EXPECT_TRUE(more.empty()) << hex(more);
    EXPECT_EQ(ev.received(), std::vector<toBytes>{{7}});
}

TEST_F(CloudSessionTest, OversizeFrameEndsTheLink) {
    bool closed = false;
    relay.Serve([&](RelayConn& c) {
        c.ReadRequest();
        // A binary frame announcing 1 MiB + 1 in the 64-bit length form.
        c.Write(bytesOf(kAnswer) + toBytes{0x82, 127, 0, 0, 0, 0, 0, 0x10, 0, 1} + pattern(1000));
        closed = c.WaitClosed(5s);
    });
    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(
        ev.WaitFor([&] { return std::count(ev.states_.begin(), ev.states_.end(), TIdStatus::hsDisconnected) > 0; }));
    EXPECT_TRUE(eventually([&] { return !ws.readerRunning(); }));
    relay.Join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(ev.count(TIdStatus::hsDisconnected), 1);
    EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected);
    EXPECT_TRUE(ev.received().empty());
    const std::uint8_t b = 1;
    EXPECT_EQ(ws.sendMessage(&b, 1, false), 0);
}

// ---- Verifying the relay's certificate ----

std::string verifyError(long code) { return X509_verify_cert_error_string(code); }

// The relay's conversation when the client may go on: the request, the
// answer, a frame; or, when it must not, nothing at all before it closes.
struct VerifyOutcome {
    std::string request;
    toBytes unexpected;
    bool closed = false;
};

void serveAndRecord(TestRelay& relay, VerifyOutcome& out, bool expectRequest) {
    relay.Serve([&out, expectRequest](RelayConn& c) {
        if (expectRequest) {
            out.request = c.ReadRequest();
            c.Write(bytesOf(kAnswer) + ServerFrame(0x82, toBytes{5}));
        }
        out.closed = c.WaitClosed(5s, &out.unexpected);
    });
}

TEST(CloudCertificate, AnUnverifiedRelayGetsNoCredentialsUnlessTheOwnerSaysSo) {
    struct Case {
        const char* what;
        bool setCallback;
        bool answer;
    };
    const Case cases[] = {
        {"no callback", false, false},
        {"the callback refuses", true, false},
        {"the callback accepts", true, true},
    };
    for (const auto& c : cases) {
        TestRelay relay;  // self-signed, in no trust store
        CallbackLog ev;
        CloudSession ws;
        ev.Attach(ws);
        ws.Host = "127.0.0.1";
        ws.Port = relay.Port();
        ws.ID = kUid;
        ws.UserPsw = "admin:secret";
        ws.HandshakeTimeout = 5s;
        std::vector<CertificateProblem> asked;
        if (c.setCallback)
            ws.OnCertificateProblem = [&](const CertificateProblem& p) {
                asked.push_back(p);
                return c.answer;
            };
        VerifyOutcome out;
        serveAndRecord(relay, out, c.answer);

        const TIdStatus got = ws.connect();
        if (c.answer) {
            EXPECT_EQ(got, TIdStatus::hsConnected) << c.what;
            EXPECT_TRUE(ev.WaitFor([&] { return !ev.received_.empty(); })) << c.what;
            ws.destroy();
        } else {
            EXPECT_EQ(got, TIdStatus::hsDisconnected) << c.what;
            EXPECT_EQ(ws.status(), TIdStatus::hsDisconnected) << c.what;
            EXPECT_FALSE(ws.readerRunning()) << c.what;
            EXPECT_EQ(ev.states(), (std::vector<TIdStatus>{TIdStatus::hsResolving, TIdStatus::hsConnecting,
                                                           TIdStatus::hsDisconnected}))
                << c.what;
            EXPECT_EQ(ev.messages(), std::vector<std::string>{"The certificate of 127.0.0.1 could not be verified: " +
                                                              verifyError(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)})
                << c.what;
        }
        relay.Join();
        EXPECT_TRUE(out.closed) << c.what;
        if (c.answer) {
            EXPECT_EQ(out.request, ws.httpAnswer()) << c.what;
        } else {
            EXPECT_TRUE(out.unexpected.empty()) << c.what << ": the relay got " << out.unexpected.size() << " bytes";
        }

        ASSERT_EQ(asked.size(), c.setCallback ? 1u : 0u) << c.what;
        if (c.setCallback) {
            EXPECT_EQ(asked[0].host, "127.0.0.1");
            EXPECT_EQ(asked[0].reason, verifyError(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT));
            EXPECT_EQ(asked[0].sha256.size(), 95u);
            EXPECT_EQ(asked[0].sha256, relay.Identity().Sha256());
        }
    }
}

TEST(CloudCertificate, TrustedByCAFileAndNamedRight) {
    struct Case {
        std::string altNames;  // of the relay's certificate
        std::string host;
        std::optional<long> error;  // none: verified without asking
    };
    const Case cases[] = {
        {"DNS:localhost,IP:127.0.0.1", "localhost", std::nullopt},
        {"DNS:localhost,IP:127.0.0.1", "127.0.0.1", std::nullopt},
        {"DNS:LocalHost", "localhost", std::nullopt},  // names match without regard to case
        {"DNS:relay.example", "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
        {"DNS:relay.example,DNS:127.0.0.1", "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
        {"DNS:*.localhost", "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
    };
    for (const auto& c : cases) {
        const std::string what = c.host + " against " + c.altNames;
        TestRelay relay(c.altNames);
        TempDir dir;
        CallbackLog ev;
        CloudSession ws;
        ev.Attach(ws);
        ws.Host = c.host;
        ws.Port = relay.Port();
        ws.ID = kUid;
        ws.HandshakeTimeout = 5s;
        ws.CAFile = dir.Write("relay.pem", relay.Identity().CertificatePem());
        int asked = 0;
        ws.OnCertificateProblem = [&](const CertificateProblem&) {
            ++asked;
            return false;
        };
        VerifyOutcome out;
        serveAndRecord(relay, out, !c.error);

        if (!c.error) {
            ASSERT_EQ(ws.connect(), TIdStatus::hsConnected) << what;
            EXPECT_TRUE(ev.WaitFor([&] { return !ev.received_.empty(); })) << what;
            ws.destroy();
            relay.Join();
            EXPECT_NE(out.request.find("\r\nHost: " + c.host + "\r\n"), std::string::npos) << what;
            EXPECT_EQ(asked, 0) << what;
        } else {
            EXPECT_EQ(ws.connect(), TIdStatus::hsDisconnected) << what;
            relay.Join();
            EXPECT_EQ(ev.messages(), std::vector<std::string>{"The certificate of " + c.host +
                                                              " could not be verified: " + verifyError(*c.error)})
                << what;
            EXPECT_TRUE(out.unexpected.empty()) << what;
            EXPECT_EQ(asked, 1) << what;
        }
        EXPECT_TRUE(out.closed) << what;
    }
}

TEST(CloudCertificate, UnreadableCAFileFailsConnectBeforeAnyContact) {
    TempDir dir;
    const std::string cases[] = {
        (dir.Path() / "missing.pem").string(),
        dir.Write("garbage.pem", "no certificate here\n"),
    };
    for (const auto& file : cases) {
        CallbackLog ev;
        CloudSession ws;
        ev.Attach(ws);
        ws.Host = "127.0.0.1";
        ws.Port = closedPort();
        ws.CAFile = file;
        ws.OnCertificateProblem = [](const CertificateProblem&) { return true; };
        EXPECT_EQ(ws.connect(), TIdStatus::hsDisconnected) << file;
        EXPECT_EQ(ev.states(), std::vector<TIdStatus>{TIdStatus::hsDisconnected}) << file;
        const auto messages = ev.messages();
        ASSERT_EQ(messages.size(), 1u) << file;
        EXPECT_EQ(messages[0].rfind("Cannot read the trusted certificates in " + file + ": ", 0), 0u) << messages[0];
    }
}

// ---- The opening-handshake request ----

constexpr CloudSession::WsKey kSampleKey{'t', 'h', 'e', ' ', 's', 'a', 'm', 'p',
                                         'l', 'e', ' ', 'n', 'o', 'n', 'c', 'e'};

TEST(CloudRequest, ExactBytes) {
    EXPECT_EQ(CloudSession::compactRequest(kUid, "cloud.dalv-54.example", "admin:secret", kSampleKey),
              "GET /ws/admin?centralID=0123456789abcdef0123456789ABCDEF HTTP/1.1\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "Host: cloud.dalv-54.example\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Origin: wss://cloud.dalv-54.example\r\n"
              "Sec-WebSocket-Version: 13\r\n"
              "Authorization: Basic AGEAZABtAGkAbgA6AHMAZQBjAHIAZQB0AAA=\r\n"
              "\r\n");
}

TEST(CloudRequest, KeyIdAndCodePage) {
    struct Case {
        std::string id;
        std::string expectLine;
    };
    const Case cases[] = {
        {"a b&c", "GET /ws/admin?centralID=a b&c HTTP/1.1\r\n"},        // unescaped
        {"f\xC3\xBCr", "GET /ws/admin?centralID=f\xFCr HTTP/1.1\r\n"},  // in the record's code page
    };
    for (const auto& c : cases) {
        const std::string r = CloudSession::compactRequest(c.id, "h", "u:p", kSampleKey);
        EXPECT_NE(r.find(c.expectLine), std::string::npos) << r;
    }

    // A fresh key each time: 16 random bytes in base64.
    CloudSession ws;
    std::string keys[2];
    for (auto& key : keys) {
        const std::string r = ws.compactRequest();
        const auto at = r.find("Sec-WebSocket-Key: ") + 19;
        key = r.substr(at, r.find("\r\n", at) - at);
        ASSERT_EQ(key.size(), 24u) << key;
        EXPECT_EQ(key.substr(22), "==");
        ASSERT_TRUE(base64Decode(key)) << "only the alphabet, canonical";
        EXPECT_EQ(base64Decode(key)->size(), 16u);
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST(CloudRequest, CredentialValue) {
    struct Case {
        std::string userPsw;
        std::string value;
    };
    const Case cases[] = {
        {"", "AAA="},
        {"ab", "AGEAYgAA"},
        {"a:b12", "AGEAOgBiADEAMgAA"},     // 5 characters: 12 bytes, 16 characters
        {"\xC3\xA9", "AOkAAA=="},          // a zero byte, then the Latin-1 character
        {"\xED\xA0\x80", "AD8APwA/AAA="},  // a surrogate is no character: "?" for each byte
    };
    for (const auto& c : cases) EXPECT_EQ(CloudSession::basicCredential(c.userPsw), c.value) << c.userPsw;

    // One line whatever the length, on its own and in the request.
    struct Length {
        std::size_t chars;
        std::size_t b64;
    };
    const Length lengths[] = {{27, 76}, {28, 80}, {67, 184}};
    for (const auto& l : lengths) {
        const std::string userPsw(l.chars, 'u');
        const std::string v = CloudSession::basicCredential(userPsw);
        EXPECT_EQ(v.size(), l.b64) << l.chars;
        EXPECT_EQ(v.find_first_of("\r\n"), std::string::npos) << l.chars;
        toBytes image;
        for (char ch : userPsw) image.insert(image.end(), {0, static_cast<std::uint8_t>(ch)});
        image.insert(image.end(), {0, 0});
        EXPECT_EQ(base64Decode(v), image) << l.chars;
        const std::string r = CloudSession::compactRequest("X", "h", userPsw, kSampleKey);
        EXPECT_NE(r.find("\r\nAuthorization: Basic " + v + "\r\n\r\n"), std::string::npos) << l.chars;
    }
}

// ---- Against an independent WebSocket server ----

// A python3 that has Debian's websockets module, or empty.
std::string pythonWithWebsockets() {
    std::vector<std::string> candidates{"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        for (std::string_view rest = path; !rest.empty();) {
            const auto colon = rest.find(':');
            const std::string dirName(rest.substr(0, colon));
            if (!dirName.empty()) candidates.push_back(dirName + "/python3");
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const auto& c : candidates) {
        if (::access(c.c_str(), X_OK) != 0) continue;
        const std::string probe = "'" + c + "' -c 'import websockets' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return c;
    }
    return {};
}

// The script as a child process, its standard output read line by line.
class PythonServer {
public:
    PythonServer(const std::string& python, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<std::string> all{python, std::string(CLOUD_TEST_DIR) + "/wsechoserver.py"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, python.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        out_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + python);
        }
    }
    ~PythonServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // The next line of output; nothing at the end of the output or after
    // `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[512];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffered_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Every line until the script ends.
    std::vector<std::string> Rest() {
        std::vector<std::string> lines;
        while (auto line = ReadLine()) lines.push_back(*line);
        return lines;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

TEST(CloudStandardServer, HandshakeMaskingEchoAndPingWithPythonWebsockets) {
    const std::string python = pythonWithWebsockets();
    if (python.empty())
        DALV_MISSING_TOOL(
            "no python3 with the websockets module (Debian package python3-websockets; "
            "scripts/setup installs it): the session was not tried against an independent server");

    const TestIdentity identity;
    const TempDir dir;
    const std::string cert = dir.Write("server.pem", identity.CertificatePem());
    PythonServer server(python, {cert, dir.Write("server.key", identity.KeyPem())});
    const auto portLine = server.ReadLine(20s);
    ASSERT_TRUE(portLine && portLine->rfind("PORT ", 0) == 0) << (portLine ? *portLine : "no output");

    CallbackLog ev;
    CloudSession ws;
    ev.Attach(ws);
    ws.Host = "localhost";
    ws.Port = std::stoi(portLine->substr(5));
    ws.ID = kUid;
    ws.UserPsw = std::string(30, 'u') + ":" + std::string(36, 'p');  // 67 characters: 184 in base64
    ws.CAFile = cert;
    ws.ConnectTimeout = 5s;
    ws.HandshakeTimeout = 5s;
    ws.OnCertificateProblem = [](const CertificateProblem& p) {
        ADD_FAILURE() << "asked about " << p.host << ": " << p.reason;
        return false;
    };

    ASSERT_EQ(ws.connect(), TIdStatus::hsConnected);
    ASSERT_TRUE(eventually([&] { return ws.handshakeAccepted() || !ev.messages().empty(); }));
    ASSERT_TRUE(ws.handshakeAccepted()) << "answer: " << ::testing::PrintToString(ev.messages());
    const toBytes message = pattern(300);
    EXPECT_EQ(ws.sendMessage(message.data(), message.size(), false), 1);
    EXPECT_TRUE(ev.WaitFor([&] { return ev.received_.size() >= 2; }, 10s));
    EXPECT_EQ(ev.received(), (std::vector<toBytes>{message, bytesOf("pong received")}));
    ws.destroy();

    std::vector<std::string> lines = server.Rest();
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("AUTH Basic " + CloudSession::basicCredential(ws.UserPsw)));
    EXPECT_TRUE(has("RESULT ok")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(ev.messages().empty()) << ::testing::PrintToString(ev.messages());
}

}  // namespace
