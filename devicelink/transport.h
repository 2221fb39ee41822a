// The two paths to the board behind one interface. The device link runs
// every transfer through a Transport and never asks which path it is on:
// what differs between the serial line and the cloud session is either done
// inside SerialTransport and CloudTransport or answered by a property of
// theirs.
//
// The serial line answers inline: a request is written and the call that
// awaits its answer blocks reading the line until the exchange is settled,
// then returns how it ended. The cloud session answers later: its frames
// arrive on the session's reader thread, are queued to the link's thread and
// go through CloudTransport's answer handler, which reports the settled
// exchange to the link (LinkHost::answerSettled, answerFailed).
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cloud/websockets.h"
#include "configdb/editorstate.h"
#include "devicelink/outcome.h"
#include "devicelink/serialport.h"

namespace dalv::link {

// How the transfers are paced. Normal: the original cadence, a fixed tick
// per section (and on the serial line the silence that ends each answer).
// Fast: the next section goes as soon as the board has answered the
// previous one, and a serial answer that holds its record's full size is
// whole without waiting for the silence.
enum class Pacing : std::uint8_t { Normal, Fast };

// Sections that travel to and from the board (all but the board page).
bool isTransferable(std::uint8_t f);
inline bool isTransferable(configdb::TField f) { return isTransferable(configdb::underlying(f)); }

// The content of a RESPONSE_ answer (after its Field byte): "OK"
// acknowledges, "NO" refuses.
bool isAck(std::span<const std::uint8_t> content);
bool isRefusal(std::span<const std::uint8_t> content);

// Where and as whom a cloud session logs in, as the login left it.
struct CloudTarget {
    std::string caption;  // the configuration's name (the connect button's caption once connected)
    std::string host;
    std::string uid;
    std::string userPsw;
};

// What the transports need of the device link: the editor's side of the
// board's answers, the end of an exchange that settles later, and the
// screen's connection controls. The device link implements it.
class LinkHost {
public:
    virtual ~LinkHost() = default;

    // ---- Answers ----
    // The node of section `f`, looked up from `start` (none without a start).
    virtual configdb::TreeNode* findSection(configdb::TreeNode* start, configdb::TField f) = 0;
    // The editor's current node, and the node highlighted in the tree.
    virtual configdb::TreeNode* currentNode() = 0;
    virtual configdb::TreeNode* highlightedNode() = 0;
    virtual void selectTreeNode(configdb::TreeNode* node) = 0;
    // Copies an answered section's content into `node`'s record and shows
    // it; `selectAndCaption` also selects the node and sets the frame's
    // caption.
    virtual void applySection(configdb::TreeNode* node, configdb::TField f, std::span<const std::uint8_t> content,
                              bool selectAndCaption) = 0;
    // Stores one event entry into the log of the configuration `root`.
    virtual void storeEvent(configdb::TreeNode* root, std::span<const std::uint8_t> content) = 0;
    // The progress bar to its maximum (an answer was dealt with).
    virtual void progressToMaximum() = 0;
    // Shows the text of `outcome` for a transfer of `kind` on `path`.
    virtual void showOutcome(LinkPath path, TransferKind kind, Outcome outcome) = 0;
    // The kind of the transfer started last.
    virtual TransferKind transferKind() const = 0;
    // An answer that comes later settled the exchange in progress (or came
    // with nothing awaited), or failed it.
    virtual void answerSettled(LinkPath path) = 0;
    virtual void answerFailed(LinkPath path, const ExchangeResult& result) = 0;

    // ---- The serial line ----
    // A serial connect begins (anything running stops, nothing is
    // connected, the cloud session closes), the port could not be opened
    // (why), the line is set up.
    virtual void lineOpening() = 0;
    virtual void portFailed(const std::string& why) = 0;
    virtual void lineOpened() = 0;

    // ---- The cloud session ----
    // Shows the login; nullopt when it was cancelled.
    virtual std::optional<CloudTarget> cloudLogin() = 0;
    virtual void loginCancelled() = 0;
    // Connect returned: the session is up, or could not be opened.
    virtual void sessionOpened(const std::string& caption) = 0;
    virtual void sessionFailed() = 0;
    // A state the session reported (already recorded by the transport).
    virtual void sessionStateChanged(configdb::TIdStatus state, const std::string& text) = 0;
    // The session is gone, whoever closed it.
    virtual void sessionClosed(const std::string& text) = 0;
    virtual void sessionMessage(const std::string& text) = 0;
    // The relay judged the opening handshake.
    virtual void handshakeAnswered(bool accepted) = 0;
    virtual bool acceptCertificate(const cloud::CertificateProblem& problem) = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    virtual LinkPath path() const = 0;

    // ---- Properties the exchange logic asks ----
    // True when the call that awaits an answer returns it (the serial line
    // blocks reading it); false when answers arrive later, between the
    // ticks of a run, so that other commands must stay off meanwhile.
    virtual bool answersInline() const = 0;
    // There is something to send on: the serial port object exists. The
    // cloud path always has one (requests without a session are dropped, as
    // on a closed session).
    virtual bool hasLine() const = 0;
    // The line is known to be closed (the cloud session reported so); a run
    // stops at its next step.
    virtual bool closed() const = 0;
    // The answer to a run's last request is still to come (it comes later,
    // through the answer handler).
    virtual bool answerOutstanding() const = 0;
    // How long each step of Write All listens for an "#OK" on the serial
    // line.
    virtual std::chrono::milliseconds writeAllSilence() const = 0;
    // A run may send its next request: the answer to the previous one is in
    // (on the serial line it always is). Taking the turn marks the new
    // request's answer outstanding.
    virtual bool takeTurn() = 0;
    // While Write All is sending, acknowledgements show no message of their
    // own.
    virtual void quietAcknowledgements(bool quiet) = 0;
    // The transfer ended: no answer is awaited any more.
    virtual void endExchange() = 0;
    // The pacing of the transfer that begins.
    virtual void setPacing(Pacing pacing) = 0;

    // ---- Sending ----
    virtual void sendReadRequest(configdb::TField f) = 0;
    // A whole record (its Field byte first): a section written, or a direct
    // command.
    virtual void sendRecord(std::span<const std::uint8_t> record, configdb::TField field) = 0;

    // ---- Awaiting ----
    // The answer `awaited` (section `awaited`'s record for a read, RESPONSE_
    // for a write's "#OK"), read with `silence` as the quiet that ends a
    // serial answer. Inline transports return how the exchange ended; the
    // others note what they wait for and return nothing.
    virtual std::optional<ExchangeResult> awaitAnswer(configdb::TField awaited, std::chrono::milliseconds silence) = 0;
    // Write All's "#OK" for one section; `listen` false when nothing was
    // there to send (the exchange then fails at once on the serial line).
    virtual std::optional<ExchangeResult> awaitAcknowledgement(std::chrono::milliseconds silence, bool listen) = 0;

    // ---- Connection ----
    // Opens the line chosen as `name` (a port name or device path; the cloud
    // asks for its login instead).
    virtual void connect(const std::string& name) = 0;
    // The user deleted a configuration: the cloud session, logged in with a
    // configuration's values, closes; the serial line stays.
    virtual void configurationDeleted() = 0;
};

// The serial line: one port object, requests in the serial envelope, and the
// two readers that wait for the board's answers on the calling thread.
class SerialTransport final : public Transport {
public:
    explicit SerialTransport(LinkHost& host);

    LinkPath path() const override { return LinkPath::Serial; }
    bool answersInline() const override { return true; }
    bool hasLine() const override { return port_ != nullptr; }
    bool closed() const override { return false; }
    bool answerOutstanding() const override { return false; }
    std::chrono::milliseconds writeAllSilence() const override;
    bool takeTurn() override { return true; }
    void quietAcknowledgements(bool) override {}
    void endExchange() override {}
    void setPacing(Pacing pacing) override { pacing_ = pacing; }
    void sendReadRequest(configdb::TField f) override;
    void sendRecord(std::span<const std::uint8_t> record, configdb::TField field) override;
    std::optional<ExchangeResult> awaitAnswer(configdb::TField awaited, std::chrono::milliseconds silence) override;
    std::optional<ExchangeResult> awaitAcknowledgement(std::chrono::milliseconds silence, bool listen) override;
    void connect(const std::string& name) override;
    void configurationDeleted() override {}

    // Reads and applies answers until the answer `awaited` has come: the
    // record of that section (a read) or, for RESPONSE_, the board's "#OK"
    // (a write). Other sections and event entries that arrive on the way
    // are applied; they settle nothing. In fast pacing the awaited answer is
    // whole once it holds its full size and the line stays quiet for a few
    // byte times; any other answer still ends at a silence of `silence`.
    ExchangeResult readAnswer(configdb::TField awaited, std::chrono::milliseconds silence);
    // Reads 3-byte answers until one is "#OK".
    ExchangeResult readAcknowledgement(std::chrono::milliseconds silence);

    // The port object (null before the first serial connect).
    SerialLine* port() const { return port_.get(); }
    // Creates the port objects; tests and tools may substitute it.
    void setPortFactory(std::function<std::unique_ptr<SerialLine>()> factory) { portFactory_ = std::move(factory); }
    // Why the port could not be opened (empty when it could).
    const std::string& lastError() const { return portError_; }

private:
    // What one whole answer does to the exchange waiting for `awaited`; a
    // refusal ("#NO") is noted in `fault`.
    TComError applyAnswer(std::span<const std::uint8_t> answer, configdb::TField awaited, Outcome& fault);

    LinkHost& host_;
    Pacing pacing_ = Pacing::Normal;
    std::unique_ptr<SerialLine> port_;
    std::function<std::unique_ptr<SerialLine>()> portFactory_;
    std::string portError_;
};

// The cloud session: device frames through CloudSession, and the answer
// handler for the frames that come back.
class CloudTransport final : public Transport {
public:
    // Reports of the session are applied on `owner`'s thread. `serialLine`
    // is read by Write All's steps as the serial path's are (see
    // awaitAcknowledgement).
    CloudTransport(LinkHost& host, QObject& owner, SerialTransport& serialLine);
    ~CloudTransport() override;

    LinkPath path() const override { return LinkPath::Cloud; }
    bool answersInline() const override { return false; }
    bool hasLine() const override { return true; }
    bool closed() const override { return state_ == configdb::TIdStatus::hsDisconnected; }
    bool answerOutstanding() const override { return pending_; }
    std::chrono::milliseconds writeAllSilence() const override;
    bool takeTurn() override;
    void quietAcknowledgements(bool quiet) override { quiet_ = quiet; }
    void endExchange() override { awaited_ = configdb::TField::END_FIELD_; }
    void setPacing(Pacing pacing) override { pacing_ = pacing; }
    void sendReadRequest(configdb::TField f) override;
    void sendRecord(std::span<const std::uint8_t> record, configdb::TField field) override;
    std::optional<ExchangeResult> awaitAnswer(configdb::TField awaited, std::chrono::milliseconds silence) override;
    std::optional<ExchangeResult> awaitAcknowledgement(std::chrono::milliseconds silence, bool listen) override;
    void connect(const std::string& name) override;
    void configurationDeleted() override { close(); }

    // The answer handler: applies one device frame received from the relay.
    void receiveFrame(std::span<const std::uint8_t> data);
    // Closes the session, reported as one the relay closed would be.
    void close();

    // The session object (null before the first cloud connect).
    cloud::CloudSession* session() const { return session_.get(); }
    // Called on every new session before it connects (tests and the
    // command-line tool set host, port and trust here).
    void setSessionSetup(std::function<void(cloud::CloudSession&)> setup) { configureSession_ = std::move(setup); }
    // The state the session reported last.
    configdb::TIdStatus state() const { return state_; }
    // A run's request waits for its answer.
    bool answerPending() const { return pending_; }
    // Write All is sending sections: their acknowledgements show nothing.
    bool acknowledgementsQuiet() const { return quiet_; }

private:
    void send(const std::vector<std::uint8_t>& frame);
    void stateChanged(configdb::TIdStatus state, const std::string& text);
    // An answer that could not be applied, or a refusal: "ERROR!!".
    void showFailure(Outcome outcome);
    // The exchange in progress failed.
    void fail(const ExchangeResult& result);
    // Runs `f` now when called on the owner's thread, else queues it there
    // (in order), unless the session it came from has been replaced.
    void onOwnerThread(unsigned generation, std::function<void()> f);

    LinkHost& host_;
    Pacing pacing_ = Pacing::Normal;
    QObject& owner_;
    SerialTransport& serialLine_;
    std::unique_ptr<cloud::CloudSession> session_;
    std::function<void(cloud::CloudSession&)> configureSession_;
    // Reports of a replaced session still queued are dropped by this count.
    unsigned generation_ = 0;
    configdb::TIdStatus state_ = configdb::TIdStatus::hsDisconnected;
    // Until a session is up, a run sends nothing.
    bool pending_ = true;
    bool quiet_ = false;
    // The answer the exchange in progress waits for: a section's record (a
    // read) or RESPONSE_ (a write's acknowledgement); END_FIELD_ when none
    // is awaited.
    configdb::TField awaited_ = configdb::TField::END_FIELD_;
};

}  // namespace dalv::link
