// The device link: reading sections from the board and writing them to it,
// one at a time or all of them driven by the timers, the two direct commands,
// and the choice and state of the connection. It works on the editor's
// configurations and state and shows what happens through TLinkView, so the
// window and the command-line tool run the same exchanges with the same
// timing.
#pragma once

#include <QObject>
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
#include "devicelink/serialport.h"

class QTimer;

// The connection selection that means the cloud path.
inline constexpr const char* CONNECTION_REMOTE_STRING = "Remote Connection";

// What the device link needs from the screen beyond the editor's needs.
class TLinkView {
public:
    virtual ~TLinkView() = default;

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
    virtual TTreeNode* selectedTreeNode() = 0;
    // The cloud login dialog titled "Login " + `caption`, on `values`; true
    // when confirmed with values that pass ValidateValueUserPassUid (then
    // `values` holds what was typed; on cancel it is left as it was).
    virtual bool askCloudLogin(const std::string& caption, TCloudLogin& values) = 0;
    // The extra "Cloud:" prompt of the login is on (Ctrl+Shift+F8).
    virtual bool domainCloudPrompt() const = 0;
    // A message of the cloud session, in a box of its own.
    virtual void showSessionMessage(const std::string& text) = 0;
    // The relay's certificate could not be verified: connect anyway?
    virtual bool acceptCertificate(const TCertificateProblem& problem) = 0;
};

// How the transfer started last stands. Callers that act on the result (the
// command-line tool) read this instead of the texts shown.
enum class TransferState : std::uint8_t { Idle, Running, Succeeded, Failed };

struct TransferOutcome {
    TransferState state = TransferState::Idle;
    // Why it failed, in words a user can act on.
    std::string reason;
    // Sections the board acknowledged during the last Write All.
    int sectionsWritten = 0;
};

class DeviceLink : public QObject {
    Q_OBJECT
public:
    // `diag` receives the echo lines of single writes; null when the process
    // has no standard output.
    DeviceLink(TEditor& editor, TEditorView& view, TLinkView& link, std::ostream* diag, QObject* parent = nullptr);
    ~DeviceLink() override;

    // ---- Transfers ----
    // Each records the command it runs in the editor state.
    void writeSection();   // "Write"
    void startWriteAll();  // "Write All"
    void readSection();    // "Read"
    void startReadAll();   // "Read All"
    void restartBoard();   // restart, after a confirmation
    void resyncBoard();    // cloud resync

    // One step of "Write All" / "Read All" (the timers' tick handlers).
    void writeAllStep();
    void readAllStep();

    // Sends section `field` and, on the serial path, waits for "#OK".
    TComError sendSectionAwaitingAck(TField field, int timeoutMs);
    // Reads and applies serial answers until the answer `awaited` has come:
    // the record of that section (a read) or, for RESPONSE_, the board's
    // "#OK" (a write). Other sections and event entries that arrive on the
    // way are applied; they settle nothing.
    TComError awaitSerialAnswer(int timeoutMs, TField awaited);
    // Applies one device frame received from the cloud.
    void applyCloudFrame(std::span<const std::uint8_t> data);

    // Sends one record on the active path.
    void sendRecord(const std::uint8_t* buffer, std::size_t len, std::uint8_t field);
    void sendSerialRequest(const std::uint8_t* record, std::size_t len);
    void sendCloudFrame(const std::uint8_t* buff, std::size_t len, std::uint8_t field, int rw);

    // ---- Connection control ----
    // Opening the connect button's drop-down: its entries (the serial ports,
    // then "Remote Connection"); once it is shown, connectionMenuShown().
    std::vector<std::string> connectionChoices();
    void connectionMenuShown();
    // An entry of the drop-down was chosen.
    void chooseConnection(const std::string& caption);
    void connectChosen();
    // The editor deleted a configuration.
    void configurationDeleted();
    bool isRemote() const;
    // The cloud session's state reports (applied on this object's thread).
    void cloudStateChanged(TIdStatus state, const std::string& text);
    // Shows the login for the configuration of the current node and writes
    // the values back; true when confirmed.
    bool runCloudLogin(const std::string& caption, TCloudLogin& values);

    // The cloud session object (null before the first cloud connect).
    TWebSockets* cloudSession() const { return wb_.get(); }
    // Called on every new session before it connects (tests and the
    // command-line tool set host, port and trust here).
    void setSessionSetup(std::function<void(TWebSockets&)> setup) { configureSession_ = std::move(setup); }

    // The serial port object (null before the first serial connect).
    TBlockSerial* serialPort() const { return ser_.get(); }
    // Creates the serial port objects; tests and tools may substitute it.
    void setPortFactory(std::function<std::unique_ptr<TBlockSerial>()> factory) { portFactory_ = std::move(factory); }

    QTimer* readAllTimer() const { return timerTX_; }
    QTimer* writeAllTimer() const { return timerRX_; }

    // The index in GET_FIELD of the next section Read All or Write All
    // handles (27 when all were handled).
    int nextSection() const { return nextSection_; }
    // A cloud request is waiting for its answer.
    bool answerPending() const { return answerPending_; }
    // Write All is sending sections over the cloud (their answers show no
    // message of their own).
    bool writeAllSending() const { return writeAllSending_; }

    // The serial port could not be opened: why (also shown in status panel 0).
    std::string lastPortError() const { return portError_; }

    // The transfer started last: running, or how it ended.
    const TransferOutcome& outcome() const { return outcome_; }

signals:
    // The transfer started last has ended; outcome() says how.
    void transferEnded();
    // Something came from the board or a step went out: the transfer is
    // alive (a caller's patience starts again).
    void transferProgressed();

private:
    // Why the last serial exchange failed.
    enum class ExchangeFault : std::uint8_t { None, NoAnswer, Refused, WrongSize, Endless };
    // What kind of transfer is running (for the texts of its outcome).
    enum class TransferKind : std::uint8_t { Read, Write, ReadAll, WriteAll };

    void beginTransfer(TransferKind kind);
    void endTransfer(bool ok, std::string reason = {});
    // The words for the last serial exchange's failure on section `f`.
    std::string exchangeFailure(TField f) const;
    // Write All stopped: the fault and how many sections went through.
    std::string writeAllStopped(const std::string& fault) const;
    // What one whole serial answer does to the exchange waiting for `awaited`.
    enum class AnswerEffect : std::uint8_t { Pending, Settled, Failed };
    AnswerEffect applySerialAnswer(std::span<const std::uint8_t> answer, TField awaited);
    // The cloud transfer in progress ends here: timers and busy indicator
    // stopped, commands enabled.
    void failCloudTransfer(const std::string& reason);
    // The cloud session is gone, whoever closed it.
    void cloudClosed(const std::string& text);

    // Copies an answered section's content into its record, bounded by the
    // record's size, and shows it.
    void applySection(TTreeNode* node, TField f, std::span<const std::uint8_t> content, bool selectAndCaption);
    void storeEvent(TTreeNode* root, std::span<const std::uint8_t> content);
    void echoLines(TField f, const std::uint8_t* rec);
    void message(const std::string& text) {
        view_.showMessage(text);
        emit transferProgressed();
    }
    TTreeNode* lookup(TTreeNode* start, TField f) const;

    TEditor& ed_;
    TEditorView& view_;
    TLinkView& link_;
    std::ostream* diag_;
    std::unique_ptr<TBlockSerial> ser_;
    std::unique_ptr<TWebSockets> wb_;
    // Reports of a replaced session still queued are dropped by this count.
    unsigned sessionGeneration_ = 0;
    void connectCloud();
    void closeCloud();
    // Runs `f` now when called on this object's thread, else queues it there
    // (in order), unless the session it came from has been replaced.
    void onOwnerThread(unsigned generation, std::function<void()> f);
    QTimer* timerTX_;
    QTimer* timerRX_;
    std::string portError_;

    std::function<void(TWebSockets&)> configureSession_;
    std::function<std::unique_ptr<TBlockSerial>()> portFactory_;
    // Where cloud frames go: the session's SendCmd.
    std::function<void(const std::vector<std::uint8_t>&)> cloudSend_;

    int nextSection_ = 0;
    bool answerPending_ = true;
    bool writeAllSending_ = false;

    TransferOutcome outcome_;
    TransferKind kind_ = TransferKind::Read;
    ExchangeFault fault_ = ExchangeFault::None;
    std::size_t faultBytes_ = 0;  // WrongSize: the bytes the answer held
    // The cloud answer the transfer in progress waits for: a section's record
    // (a read) or RESPONSE_ (the acknowledgement of a write); END_FIELD_ when
    // none is awaited.
    TField cloudAwaited_ = END_FIELD_;
    // The section the cloud answer is awaited for.
    TField cloudSection_ = END_FIELD_;
};
