#include "devicelink/devicelink.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "configdb/catalogue.h"
#include "configdb/sections.h"
#include "configdb/timing.h"

namespace dalv::link {
using namespace dalv::configdb;
using namespace dalv::cloud;

namespace {

constexpr int kProgressMax = 26;  // "Write All" / "Read All": 27 sections

// The quiet that ends a serial answer: a single Read's, and that of a Write
// and of each step of Read All.
constexpr std::chrono::milliseconds kReadSilence = timing::kReadSilenceMs;
constexpr std::chrono::milliseconds kExchangeSilence = timing::kExchangeSilenceMs;

// A cloud connect that did not come up.
constexpr const char* kSessionFailedText = "Disconnected";
// The connect button's caption while no session is up.
constexpr const char* kDisconnectCaption = "Disconnect";

}  // namespace

DeviceLink::DeviceLink(Editor& editor, EditorView& view, LinkView& link, std::ostream* diag, QObject* parent)
    : QObject(parent),
      ed_(editor),
      view_(view),
      link_(link),
      diag_(diag),
      serial_(static_cast<LinkHost&>(*this)),
      cloud_(static_cast<LinkHost&>(*this), *this, serial_) {
    // Precise timers: a coarse one may fire up to 5% early, and the board
    // is paced by these intervals.
    readAllTimer_ = new QTimer(this);
    readAllTimer_->setInterval(timing::kReadAllTickMs);
    readAllTimer_->setTimerType(Qt::PreciseTimer);
    writeAllTimer_ = new QTimer(this);
    writeAllTimer_->setInterval(timing::kWriteAllTickMs);
    writeAllTimer_->setTimerType(Qt::PreciseTimer);
    connect(readAllTimer_, &QTimer::timeout, this, &DeviceLink::readAllStep);
    connect(writeAllTimer_, &QTimer::timeout, this, &DeviceLink::writeAllStep);
    // A node with a record enables the transfer commands while connected.
    ed_.linkConnected = [flag = std::weak_ptr<bool>(connected_)] {
        const auto connected = flag.lock();
        return connected && *connected;
    };
}

DeviceLink::~DeviceLink() = default;

// While a write is read back, every answer belongs to the scratch copy: the
// sections are looked up there, stored there, and nothing is shown.

TreeNode* DeviceLink::findSection(TreeNode* start, TField f) {
    if (readBack_.active()) return nodeOfField(readBack_.tree(), readBack_.top(), f);
    return nodeOfField(ed_.tree(), start, f);
}

TreeNode* DeviceLink::currentNode() { return readBack_.active() ? readBack_.top() : ed_.state().CurrentNode; }

TreeNode* DeviceLink::highlightedNode() { return readBack_.active() ? readBack_.top() : link_.selectedTreeNode(); }

void DeviceLink::selectTreeNode(TreeNode* node) {
    if (!readBack_.active()) view_.selectTreeNode(node);
}

// ---- Applying answers -------------------------------------------------------

void DeviceLink::applySection(TreeNode* node, TField f, std::span<const std::uint8_t> content, bool selectAndCaption) {
    std::uint8_t* rec = node->section.bytes().data();
    const std::size_t size = sectionInfo(f)->size;
    // An answer longer than its record never spills into the next section.
    const std::size_t n = std::min(content.size(), size - 1);
    std::memcpy(rec + 1, content.data(), n);
    if (readBack_.active()) {
        emit transferProgressed();
        return;
    }
    ed_.setModified(node, true);
    if (ed_.onReplaced) ed_.onReplaced(topNodeOf(node));
    emit transferProgressed();

    TDataRec& cfg = *configOf(node);
    if (sectionInfo(f)->caption == CaptionRule::RecordName) {
        node->caption = treeCaption(cfg, f);
        view_.treeCaptionChanged(node);
    }
    // The grid now shows this section, so the editor state follows it before
    // the rows go up: an edit made in these rows, and the pick lists the grid
    // asks for, belong to this section, not to the one shown before.
    ed_.showReceivedSection(node);
    if (selectAndCaption) {
        view_.selectTreeNode(node);
        // The node's caption, which for the configuration section is its
        // name where selecting the node shows its display name.
        view_.setFrameCaption(treeCaption(cfg, f));
    } else {
        // The frame's caption names the rows now shown, as a click on the
        // node would: a name the board sent replaces the one typed before.
        view_.setFrameCaption(frameCaption(cfg, f));
    }
}

void DeviceLink::storeEvent(TreeNode* root, std::span<const std::uint8_t> content) {
    TEvents_t e{};
    std::memcpy(&e, content.data(), std::min(content.size(), sizeof e));
    // An entry number beyond the log is not stored anywhere.
    if (e.idx >= 1024) return;
    TEvents_t& slot = root->section.config->Events.EventsArray[e.idx];
    slot.Types = e.Types;
    slot.Objs = e.Objs;
    slot.datetime = e.datetime;
    slot.ObjNum = e.ObjNum;
    if (!readBack_.active()) ed_.setModified(root, true);
}

// ---- Outcomes ---------------------------------------------------------------

void DeviceLink::beginTransfer(TransferKind kind, TField section) {
    outcome_ = TransferOutcome{};
    outcome_.state = TransferState::Running;
    outcome_.kind = kind;
    outcome_.path = transport().path();
    outcome_.section = section;
    readBackDue_ = false;

    // The settings hold for the whole transfer, whatever changes meanwhile.
    transferPacing_ = pacing_;
    const bool fast = transferPacing_ == Pacing::Fast;
    readAllTimer_->setInterval(fast ? std::chrono::milliseconds(0) : timing::kReadAllTickMs);
    writeAllTimer_->setInterval(fast ? std::chrono::milliseconds(0) : timing::kWriteAllTickMs);
    serial_.setPacing(transferPacing_);
    cloud_.setPacing(transferPacing_);
    const bool write = kind == TransferKind::Write || kind == TransferKind::WriteAll;
    transferVerified_ = write && verifyAfterWrite_;
    if (write) {
        const TDataRec* cfg = configOf(ed_.state().CurrentNode);
        readBack_.writeBegins(cfg ? *cfg : TDataRec{});
    }
}

void DeviceLink::endTransfer(const ExchangeResult& result) {
    if (!outcome_.running()) return;
    // No answer is awaited any more, on either line.
    serial_.endExchange();
    cloud_.endExchange();
    if (result.ok() && transferVerified_ && !outcome_.readingBack) {
        // The board acknowledged the write. Its read-back starts from the
        // event loop, once the handling of the last answer has returned.
        readBackDue_ = true;
        QTimer::singleShot(0, this, &DeviceLink::startReadBack);
        return;
    }
    ExchangeResult end = result;
    if (outcome_.readingBack) {
        readBack_.end();
        if (end.ok() && !readBack_.differences().empty()) end = {Outcome::Mismatch};
        if (end.ok()) message(std::string(kVerifiedText));
    }
    outcome_.state = TransferState::Ended;
    outcome_.result = end.outcome;
    outcome_.answerBytes = end.answerBytes;
    emit transferEnded();
}

void DeviceLink::startReadBack() {
    // Not when the write ended otherwise meanwhile (its session went) or
    // another transfer began.
    if (!std::exchange(readBackDue_, false) || !outcome_.running()) return;
    readBack_.begin();
    outcome_.readingBack = true;
    if (outcome_.kind == TransferKind::WriteAll) {
        outcome_.kind = TransferKind::ReadAll;
        nextSection_ = 0;
        outcome_.section = GET_FIELD[0];
        link_.setProgressRange(0, kProgressMax);
        readAllTimer_->start();
    } else {
        outcome_.kind = TransferKind::Read;
        requestSection(outcome_.section);
    }
}

void DeviceLink::showOutcome(LinkPath path, TransferKind kind, Outcome outcome) {
    // A read-back shows its failures; its success is the comparison's.
    if (outcome_.readingBack && outcome == Outcome::Succeeded) return;
    const std::string_view text = outcomeMessage(path, kind, outcome);
    if (!text.empty()) message(std::string(text));
}

void DeviceLink::announce(Outcome outcome) { showOutcome(transport().path(), outcome_.kind, outcome); }

void DeviceLink::singleEnded(const ExchangeResult& result) {
    if (result.ok())
        link_.progressToMaximum();
    else
        link_.progressToMinimum();
    announce(result.outcome);
    endTransfer(result);
}

void DeviceLink::runFailed(const ExchangeResult& result) {
    link_.stopBusyIndicator();
    announce(result.outcome);
    view_.enableTransferCommands(true);
    endTransfer(result);
}

void DeviceLink::runAnswered() {
    if (outcome_.kind == TransferKind::WriteAll) ++outcome_.sectionsWritten;
    // The run is done when the answer to its last request is in.
    if (GET_FIELD[nextSection_] == TField::END_FIELD_) return endTransfer({Outcome::Succeeded});
    // In fast pacing this answer is what lets the run go on.
    if (transferPacing_ == Pacing::Fast)
        (outcome_.kind == TransferKind::WriteAll ? writeAllTimer_ : readAllTimer_)->start();
}

void DeviceLink::scheduleStep(QTimer* timer) {
    if (transferPacing_ == Pacing::Fast && transport().answerOutstanding()) return;
    timer->start();
}

void DeviceLink::answerSettled(LinkPath path) {
    if (!outcome_.running()) return;
    switch (outcome_.kind) {
        case TransferKind::Read:
            showOutcome(path, TransferKind::Read, Outcome::Succeeded);
            endTransfer({Outcome::Succeeded});
            break;
        // The acknowledgement showed its text as it came.
        case TransferKind::Write: endTransfer({Outcome::Succeeded}); break;
        case TransferKind::ReadAll:
        case TransferKind::WriteAll: runAnswered(); break;
    }
}

void DeviceLink::answerFailed(LinkPath path, const ExchangeResult& result) {
    // The answer handler showed its text already.
    if (outcome_.running()) outcome_.path = path;
    readAllTimer_->stop();
    writeAllTimer_->stop();
    link_.stopBusyIndicator();
    link_.progressToMinimum();
    view_.enableTransferCommands(true);
    endTransfer(result);
}

// ---- Single transfers ---------------------------------------------------------

void DeviceLink::readSection() {
    ed_.recordCommand(Command::Read);
    const TField f = ed_.state().IdxField;
    if (f == TField::END_FIELD_) return;
    Transport& t = transport();
    if (!t.hasLine()) return;
    beginTransfer(TransferKind::Read, f);
    requestSection(f);
}

void DeviceLink::requestSection(TField f) {
    Transport& t = transport();
    // An answer that comes later finds the bar at its start.
    if (!t.answersInline()) link_.progressToMinimum();
    t.sendReadRequest(f);
    if (const auto answer = t.awaitAnswer(f, kReadSilence)) singleEnded(*answer);
}

void DeviceLink::echoLines(TField f, const std::uint8_t* rec) {
    if (!diag_) return;
    if (f >= TField::INPUT1_ && f <= TField::INPUT_ARM_) {
        const auto& in = *reinterpret_cast<const TInputRec*>(rec);
        const std::string which =
            f == TField::INPUT_ARM_ ? "ARM" : std::to_string(underlying(f) - underlying(TField::INPUT1_) + 1);
        *diag_ << "         INPUT " << which << "        \n"
               << "Types_int :=" << unsigned{in.Types_int} << '\n'
               << "Excludable_int :=" << unsigned{in.Excludable_int} << '\n'
               << "Push_int :=" << unsigned{in.Push_int} << '\n';
    } else if (f >= TField::OUTPUT1_ && f <= TField::OUTPUT4_) {
        const auto& o = *reinterpret_cast<const TOutputRec*>(rec);
        *diag_ << "         OUTPUT " << (underlying(f) - underlying(TField::OUTPUT1_) + 1) << "        \n"
               << "Polarity_Int :=" << unsigned{o.Polarity_Int} << '\n'
               << "pulse_Int :=" << unsigned{o.pulse_Int} << '\n';
    }
    diag_->flush();
}

void DeviceLink::writeSection() {
    ed_.recordCommand(Command::Write);
    const TField f = ed_.state().IdxField;
    if (f == TField::END_FIELD_) return;
    link_.progressToMinimum();
    if (!ed_.state().section) return;
    Transport& t = transport();
    TreeNode* node = isTransferable(f) ? findSection(ed_.state().CurrentNode, f) : nullptr;
    const bool sending = node && node->section;
    // With nothing to send no answer comes later; the serial line is still
    // read, and its silence ends the write.
    if (!sending && !t.answersInline()) return;
    beginTransfer(TransferKind::Write, f);
    if (sending) {
        const std::uint8_t* rec = node->section.bytes().data();
        const std::span<const std::uint8_t> record(rec, sectionInfo(f)->size);
        readBack_.noteSent(f, record);
        t.sendRecord(record, f);
        echoLines(f, rec);
    }
    if (auto answer = t.awaitAnswer(TField::RESPONSE_, kExchangeSilence)) {
        if (!sending && !answer->ok()) *answer = {Outcome::NotTransferable};
        singleEnded(*answer);
    }
}

// ---- Direct commands ------------------------------------------------------------

Outcome DeviceLink::sendDirectCommand(std::uint8_t command) {
    TCMDSend cmd{};
    cmd.Field = TField::DIRECT_COMMAND_;
    cmd.Value[0] = command;
    transport().sendRecord(std::span(reinterpret_cast<const std::uint8_t*>(&cmd), 2), TField::DIRECT_COMMAND_);
    return Outcome::Succeeded;
}

Outcome DeviceLink::restartBoard() {
    if (!link_.askYesNo("Are you sure you want to restart the system?")) return Outcome::Cancelled;
    return sendDirectCommand(underlying(TField::RESTART_));
}

Outcome DeviceLink::resyncBoard() { return sendDirectCommand(underlying(TField::RESYNC_)); }

// ---- Read All and Write All -------------------------------------------------------
//
// A tick sends the next section's request once the answer to the previous one
// is in. On the serial line that answer is read within the tick, so a tick is
// one whole exchange; over the cloud it comes between ticks, and the run ends
// when the answer to its last request is in.

void DeviceLink::startReadAll() {
    ed_.recordCommand(Command::ReadAll);
    nextSection_ = 0;
    beginTransfer(TransferKind::ReadAll, GET_FIELD[0]);
    link_.setProgressRange(0, kProgressMax);
    readAllTimer_->start();
}

void DeviceLink::readAllStep() {
    readAllTimer_->stop();
    if (!ed_.state().CurrentNode) return endTransfer({Outcome::NoConfiguration});
    Transport& t = transport();
    // Answers on their way between ticks: nothing else may start meanwhile.
    if (!t.answersInline()) view_.enableTransferCommands(false);
    link_.setProgressPosition(nextSection_);
    if (t.closed()) {
        link_.stopBusyIndicator();
        view_.enableTransferCommands(true);
        announce(Outcome::Disconnected);
        return endTransfer({Outcome::Disconnected});
    }
    link_.startBusyIndicator();
    if (t.takeTurn()) {
        const TField f = GET_FIELD[nextSection_];
        outcome_.section = f;
        t.sendReadRequest(f);
        const auto answer = t.awaitAnswer(f, kExchangeSilence);
        if (answer && !answer->ok()) return runFailed(*answer);
        ++nextSection_;
        emit transferProgressed();
        if (GET_FIELD[nextSection_] == TField::END_FIELD_) {
            link_.stopBusyIndicator();
            announce(Outcome::Succeeded);
            view_.enableTransferCommands(true);
            if (answer) runAnswered();
            return;
        }
    }
    scheduleStep(readAllTimer_);
}

void DeviceLink::startWriteAll() {
    ed_.recordCommand(Command::WriteAll);
    nextSection_ = 0;
    beginTransfer(TransferKind::WriteAll, GET_FIELD[0]);
    link_.setProgressRange(0, kProgressMax);
    link_.setProgressPosition(nextSection_);
    writeAllTimer_->start();
}

std::optional<ExchangeResult> DeviceLink::sendSectionAwaitingAck(TField field, std::chrono::milliseconds silence) {
    Transport& t = transport();
    TreeNode* node = findSection(ed_.state().CurrentNode, field);
    const bool found = node && node->section;
    if (found) {
        view_.selectTreeNode(node);
        if (isTransferable(field)) {
            const std::span<const std::uint8_t> record(node->section.bytes().data(), sectionInfo(field)->size);
            readBack_.noteSent(field, record);
            t.sendRecord(record, field);
        }
    }
    return t.awaitAcknowledgement(silence, found);
}

void DeviceLink::writeAllStep() {
    writeAllTimer_->stop();
    if (!ed_.state().CurrentNode) return endTransfer({Outcome::NoConfiguration});
    Transport& t = transport();
    if (t.closed()) {
        link_.stopBusyIndicator();
        announce(Outcome::Disconnected);
        t.quietAcknowledgements(false);
        return endTransfer({Outcome::Disconnected});
    }
    if (!t.hasLine()) return endTransfer({Outcome::PortUnavailable});
    // Answers on their way between ticks: nothing else may start meanwhile.
    if (!t.answersInline()) view_.enableTransferCommands(false);
    link_.startBusyIndicator();
    t.quietAcknowledgements(true);
    if (t.takeTurn()) {
        const TField f = GET_FIELD[nextSection_];
        outcome_.section = f;
        const auto answer = sendSectionAwaitingAck(f, t.writeAllSilence());
        if (answer && !answer->ok()) return runFailed(*answer);
        ++nextSection_;
        emit transferProgressed();
        link_.setProgressPosition(nextSection_);
        ed_.selectNode(link_.selectedTreeNode());
        if (GET_FIELD[nextSection_] == TField::END_FIELD_) {
            link_.stopBusyIndicator();
            announce(Outcome::Succeeded);
            t.quietAcknowledgements(false);
            view_.enableTransferCommands(true);
            if (answer) runAnswered();
            return;
        }
        if (answer) runAnswered();
    }
    scheduleStep(writeAllTimer_);
}

// ---- Connection control -----------------------------------------------------

std::vector<PortEntry> DeviceLink::connectionChoices() {
    ed_.recordCommand(Command::Connect);
    std::vector<PortEntry> entries = listSerialPorts();
    entries.push_back({.portName = kRemoteConnection});
    return entries;
}

void DeviceLink::connectionMenuShown() {
    link_.setConnected(false);
    view_.enableTransferCommands(false);
}

void DeviceLink::chooseConnection(const std::string& caption) {
    chosen_ = caption;
    path_ = caption.empty() ? LinkPath::None : caption == kRemoteConnection ? LinkPath::Cloud : LinkPath::Serial;
    active_ = path_ == LinkPath::Cloud ? static_cast<Transport*>(&cloud_) : &serial_;
    view_.setStatusText(0, caption);
}

void DeviceLink::connectChosen() {
    ed_.recordCommand(Command::Connect);
    if (chosen_.empty()) return;
    transport().connect(chosen_);
}

void DeviceLink::configurationDeleted() {
    view_.enableTransferCommands(false);
    transport().configurationDeleted();
}

// The serial line.

void DeviceLink::lineOpening() {
    writeAllTimer_->stop();
    link_.stopBusyIndicator();
    link_.setConnected(false);
    view_.enableTransferCommands(false);
    *connected_ = false;
    cloud_.close();
}

void DeviceLink::portFailed(const std::string& why) { view_.setStatusText(0, why); }

void DeviceLink::lineOpened() {
    view_.enableTransferCommands(true);
    *connected_ = true;
    link_.setConnected(true);
}

// The cloud session.

bool DeviceLink::runCloudLogin(const std::string& caption, CloudLogin& values) {
    TreeNode* current = ed_.state().CurrentNode;
    const bool ok = link_.askCloudLogin(caption, values);
    // The values go back into the configuration either way, trimmed.
    TDataRec* cfg = configOf(current);
    TDataRec before{};
    if (cfg) before = *cfg;
    writeBackCloudLogin(ed_.tree(), current, values, link_.domainCloudPrompt());
    if (cfg && std::memcmp(&before, cfg, sizeof before) != 0) ed_.setModified(current, true);
    return ok;
}

std::optional<CloudTarget> DeviceLink::cloudLogin() {
    TreeNode* current = ed_.state().CurrentNode;
    CloudLogin values = readCloudLogin(ed_.tree(), current);
    const std::string name = nameItemOfNode(ed_.tree(), ed_.state(), TField::BOARD_);
    if (!runCloudLogin(name, values)) return std::nullopt;
    return CloudTarget{name, cloudHostFromName(values.Cloud), values.UID, cloudUserPsw(ed_.tree(), current)};
}

void DeviceLink::loginCancelled() {
    link_.setConnected(false);
    *connected_ = false;
}

void DeviceLink::sessionOpened(const std::string& caption) {
    *connected_ = true;
    link_.setConnectCaption(caption);
    view_.enableConnect(true);
}

void DeviceLink::sessionFailed() {
    *connected_ = false;
    message(kSessionFailedText);
    link_.setConnected(false);
    view_.enableTransferCommands(false);
    link_.setConnectCaption(kDisconnectCaption);
    view_.enableConnect(true);
}

void DeviceLink::sessionStateChanged(TIdStatus state, const std::string& text) {
    if (state == TIdStatus::hsDisconnected) return sessionClosed(text);
    // Reports of a session that is not on the chosen path change nothing on
    // the screen.
    if (active_ != &cloud_) return;
    if (state == TIdStatus::hsConnecting) {
        view_.enableTransferCommands(true);
        link_.setConnected(true);
    }
    view_.setStatusText(0, text);
}

void DeviceLink::sessionClosed(const std::string& text) {
    emit cloudSessionChanged(CloudSessionEvent::Lost);
    if (active_ != &cloud_) return;
    view_.enableTransferCommands(false);
    link_.setConnected(false);
    link_.setConnectCaption(kDisconnectCaption);
    const bool running = outcome_.running();
    readAllTimer_->stop();
    writeAllTimer_->stop();
    cloud_.quietAcknowledgements(false);
    link_.stopBusyIndicator();
    view_.setStatusText(0, text);
    if (running) {
        announce(Outcome::ConnectionLost);
        endTransfer({Outcome::ConnectionLost});
    }
}

void DeviceLink::handshakeAnswered(bool accepted) {
    emit cloudSessionChanged(accepted ? CloudSessionEvent::Accepted : CloudSessionEvent::Refused);
}

}  // namespace dalv::link
