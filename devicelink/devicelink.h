// The device link: reading sections from the board and writing them to it,
// one at a time or all of them driven by the timers, the two direct commands,
// and the choice and state of the connection. It works on the editor's
// configurations and state and shows what happens through LinkView, so the
// window and the command-line tool run the same exchanges with the same
// timing.
//
// The path to the board is chosen once, in chooseConnection; from then on
// every transfer runs through that path's Transport (devicelink/transport.h)
// with one exchange logic, and ends in an Outcome (devicelink/outcome.h).
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cloud/cloudlogin.h"
#include "cloud/websockets.h"
#include "configdb/editor.h"
#include "devicelink/outcome.h"
#include "devicelink/readback.h"
#include "devicelink/serialport.h"
#include "devicelink/transport.h"

class QTimer;

namespace dalv::link {

// The drop-down entry that chooses the cloud path.
inline constexpr const char* kRemoteConnection = "Remote Connection";

// What the device link needs from the screen beyond the editor's needs.
class LinkView {
public:
    virtual ~LinkView() = default;

    virtual void setProgressRange(int min, int max) = 0;
    virtual void setProgressPosition(int pos) = 0;
    virtual void progressToMinimum() = 0;
    virtual void progressToMaximum() = 0;
    // The busy indicator.
    virtual void startBusyIndicator() = 0;
    virtual void stopBusyIndicator() = 0;
    // A confirmation with Yes and No.
    virtual bool askYesNo(const std::string& text) = 0;
    // The connect button: whether it shows the connection as made, and its
    // caption.
    virtual void setConnected(bool connected) = 0;
    virtual void setConnectCaption(const std::string& caption) = 0;
    // The node highlighted in the tree (cloud answers are looked up from it).
    virtual configdb::TreeNode* selectedTreeNode() = 0;
    // The cloud login dialog titled "Login " + `caption`, on `values`; true
    // when confirmed with values that pass validateLogin (then
    // `values` holds what was typed; on cancel it is left as it was).
    virtual bool askCloudLogin(const std::string& caption, cloud::CloudLogin& values) = 0;
    // The extra "Cloud:" prompt of the login is on (Ctrl+Shift+F8).
    virtual bool domainCloudPrompt() const = 0;
    // A message of the cloud session, in a box of its own.
    virtual void showSessionMessage(const std::string& text) = 0;
    // The relay's certificate could not be verified: connect anyway?
    virtual bool acceptCertificate(const cloud::CertificateProblem& problem) = 0;
};

// What the cloud session told the link about itself, for callers that wait
// for it (the command-line tool).
enum class CloudSessionEvent : std::uint8_t {
    Accepted,  // the relay accepted the opening handshake
    Refused,   // the relay refused it (its answer was shown)
    Lost,      // the session is gone
};

class DeviceLink : public QObject, private LinkHost {
    Q_OBJECT
public:
    // `diag` receives the echo lines of single writes; null when the process
    // has no standard output.
    DeviceLink(configdb::Editor& editor, configdb::EditorView& view, LinkView& link, std::ostream* diag,
               QObject* parent = nullptr);
    ~DeviceLink() override;

    // ---- Transfers ----
    // Each records the command it runs in the editor state.
    void writeSection();   // "Write"
    void startWriteAll();  // "Write All"
    void readSection();    // "Read"
    void startReadAll();   // "Read All"
    // Restart, after a confirmation (Cancelled when declined), and the cloud
    // resync. Neither waits for an answer: Succeeded when the command went
    // to the line.
    Outcome restartBoard();
    Outcome resyncBoard();

    // One step of "Write All" / "Read All" (the timers' tick handlers).
    void writeAllStep();
    void readAllStep();

    // Write All's exchange for one section: sends section `field` of the
    // current configuration and awaits its "#OK" (an inline result, or
    // nothing when the answer comes later).
    std::optional<ExchangeResult> sendSectionAwaitingAck(configdb::TField field, std::chrono::milliseconds silence);

    // ---- How transfers run ----
    // The pacing of the transfers (Pacing::Normal until set). A transfer
    // keeps the pacing it began with.
    void setPacing(Pacing pacing) { pacing_ = pacing; }
    Pacing pacing() const { return pacing_; }
    // Verify after write (off until set): once the board acknowledged a
    // Write or a Write All, the same sections are read back into a scratch
    // copy, never into a configuration, and compared byte for byte with
    // what was sent. The transfer then ends with the comparison: Succeeded,
    // after showing kVerifiedText; Mismatch, readBack().differences()
    // listing them; or the read-back's failure. A transfer keeps the
    // setting it began with.
    void setVerifyAfterWrite(bool on) { verifyAfterWrite_ = on; }
    bool verifyAfterWrite() const { return verifyAfterWrite_; }
    // What the last Write or Write All sent, and what was read back.
    const ReadBack& readBack() const { return readBack_; }

    // ---- Connection control ----
    // Opening the connect button's drop-down: its entries (the serial ports,
    // then one whose portName is kRemoteConnection); an entry's portName is
    // what chooseConnection takes. Once it is shown, connectionMenuShown().
    std::vector<PortEntry> connectionChoices();
    void connectionMenuShown();
    // An entry of the drop-down was chosen: the path to the board from now
    // on. Nothing opens or closes before the next connectChosen.
    void chooseConnection(const std::string& caption);
    void connectChosen();
    // The editor deleted a configuration.
    void configurationDeleted();
    // Shows the login for the configuration of the current node and writes
    // the values back; true when confirmed.
    bool runCloudLogin(const std::string& caption, cloud::CloudLogin& values);

    // The entry chosen in the drop-down, and the path it means.
    const std::string& chosenConnection() const { return chosen_; }
    LinkPath path() const { return path_; }
    // Set by a serial connect and a cloud connect that reached the connected
    // state; cleared when a serial connect starts and when a cloud login or
    // connect fails. A cloud session that drops leaves it set.
    bool connected() const { return *connected_; }
    // The state the cloud session reported last.
    configdb::TIdStatus cloudState() const { return cloud_.state(); }

    // The two paths' transports (tests and fuzzers drive their answer
    // readers directly).
    SerialTransport& serialLine() { return serial_; }
    CloudTransport& cloudLine() { return cloud_; }

    // The cloud session object (null before the first cloud connect).
    cloud::CloudSession* cloudSession() const { return cloud_.session(); }
    // Called on every new session before it connects (tests and the
    // command-line tool set host, port and trust here).
    void setSessionSetup(std::function<void(cloud::CloudSession&)> setup) { cloud_.setSessionSetup(std::move(setup)); }

    // The serial port object (null before the first serial connect).
    SerialLine* serialPort() const { return serial_.port(); }
    // Creates the serial port objects; tests and tools may substitute it.
    void setPortFactory(std::function<std::unique_ptr<SerialLine>()> factory) {
        serial_.setPortFactory(std::move(factory));
    }
    // The serial port could not be opened: why (also shown in status panel 0).
    std::string lastPortError() const { return serial_.lastError(); }

    QTimer* readAllTimer() const { return readAllTimer_; }
    QTimer* writeAllTimer() const { return writeAllTimer_; }

    // The index in GET_FIELD of the next section Read All or Write All
    // handles (27 when all were handled).
    int nextSection() const { return nextSection_; }
    // A cloud run's request is waiting for its answer.
    bool answerPending() const { return cloud_.answerPending(); }
    // Write All is sending sections over the cloud (their answers show no
    // message of their own).
    bool writeAllSending() const { return cloud_.acknowledgementsQuiet(); }

    // The transfer started last: running, or how it ended (the command-line
    // tool acts on it instead of on the texts shown).
    const TransferOutcome& outcome() const { return outcome_; }

signals:
    // The transfer started last has ended; outcome() says how.
    void transferEnded();
    // Something came from the board or a step went out: the transfer is
    // alive (a caller's patience starts again).
    void transferProgressed();
    // The relay answered the opening handshake, or the session went.
    void cloudSessionChanged(CloudSessionEvent event);

private:
    Transport& transport() { return *active_; }

    void beginTransfer(TransferKind kind, configdb::TField section);
    void endTransfer(const ExchangeResult& result);
    // Sends the read request of section `f` and awaits its answer (a single
    // Read, or the read-back of a single Write).
    void requestSection(configdb::TField f);
    // Starts the next step of a run on `timer`: after its tick, or in fast
    // pacing at once, unless the last request's answer is still to come
    // (it then starts the step itself, in runAnswered).
    void scheduleStep(QTimer* timer);
    // The read-back of a verified write that the board acknowledged.
    void startReadBack();
    // Shows the text of `outcome` for the transfer running, on the active
    // path.
    void announce(Outcome outcome);
    // A single Read or Write whose answer came inline ended.
    void singleEnded(const ExchangeResult& result);
    // A step of Read All or Write All got an inline answer that failed it.
    void runFailed(const ExchangeResult& result);
    // The answer to a run's request is in.
    void runAnswered();
    Outcome sendDirectCommand(std::uint8_t command);

    void echoLines(configdb::TField f, const std::uint8_t* rec);
    void message(const std::string& text) {
        view_.showMessage(text);
        emit transferProgressed();
    }

    // ---- LinkHost: what the transports ask of the link ----
    configdb::TreeNode* findSection(configdb::TreeNode* start, configdb::TField f) override;
    configdb::TreeNode* currentNode() override;
    configdb::TreeNode* highlightedNode() override;
    void selectTreeNode(configdb::TreeNode* node) override;
    void applySection(configdb::TreeNode* node, configdb::TField f, std::span<const std::uint8_t> content,
                      bool selectAndCaption) override;
    void storeEvent(configdb::TreeNode* root, std::span<const std::uint8_t> content) override;
    void progressToMaximum() override { link_.progressToMaximum(); }
    void showOutcome(LinkPath path, TransferKind kind, Outcome outcome) override;
    TransferKind transferKind() const override { return outcome_.kind; }
    void answerSettled(LinkPath path) override;
    void answerFailed(LinkPath path, const ExchangeResult& result) override;
    void lineOpening() override;
    void portFailed(const std::string& why) override;
    void lineOpened() override;
    std::optional<CloudTarget> cloudLogin() override;
    void loginCancelled() override;
    void sessionOpened(const std::string& caption) override;
    void sessionFailed() override;
    void sessionStateChanged(configdb::TIdStatus state, const std::string& text) override;
    void sessionClosed(const std::string& text) override;
    void sessionMessage(const std::string& text) override { link_.showSessionMessage(text); }
    void handshakeAnswered(bool accepted) override;
    bool acceptCertificate(const cloud::CertificateProblem& problem) override {
        return link_.acceptCertificate(problem);
    }

    configdb::Editor& ed_;
    configdb::EditorView& view_;
    LinkView& link_;
    std::ostream* diag_;

    SerialTransport serial_;
    CloudTransport cloud_;
    // The chosen path's transport (the serial one while nothing is chosen).
    Transport* active_ = &serial_;
    LinkPath path_ = LinkPath::None;
    std::string chosen_;
    // Shared weakly with the editor (Editor::linkConnected), which may
    // outlive the link or be outlived by it.
    std::shared_ptr<bool> connected_ = std::make_shared<bool>(false);

    QTimer* readAllTimer_;
    QTimer* writeAllTimer_;
    int nextSection_ = 0;
    TransferOutcome outcome_;

    // The settings, and those the transfer running began with.
    Pacing pacing_ = Pacing::Normal;
    bool verifyAfterWrite_ = false;
    Pacing transferPacing_ = Pacing::Normal;
    bool transferVerified_ = false;
    ReadBack readBack_;
    // The read-back of the write just acknowledged is to start.
    bool readBackDue_ = false;
};

}  // namespace dalv::link
