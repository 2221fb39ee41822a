#include "devicelink/devicelink.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "configdb/catalogue.h"
#include "configdb/sections.h"
#include "configdb/timing.h"
#include "devicelink/frames.h"

namespace {

// Sections that travel to and from the board (all but the board page).
bool isTransferable(std::uint8_t f) { return f != BOARD_ && f <= ADEMCO_EVENTS_ && SectionInfo(TField(f)); }

// Sections whose record starts with a name (every one but the network and
// the alarm event lines).
bool hasName(std::uint8_t f) { return isTransferable(f) && f != NETWORK_ && f != ADEMCO_EVENTS_; }

constexpr int kReadTimeoutMs = timing::kReadSilenceMs.count();
constexpr int kWriteAllSerialMs = timing::kWriteAllSerialSilenceMs.count();
constexpr int kWriteAllCloudMs = timing::kWriteAllCloudSilenceMs.count();
constexpr int kProgressMax = 26;  // "Write All" / "Read All": 27 sections
constexpr std::size_t kAnswerMax = sizeof(TCMDSend);
constexpr int kSectionsPerRun = 27;  // GET_FIELD up to END_FIELD_

// A serial exchange ends at the latest after this many times its normal
// length (ten silent reads), even on a line that never falls quiet.
constexpr int kDeadlineFactor = timing::kExchangeDeadlineFactor;

using Clock = std::chrono::steady_clock;

Clock::time_point exchangeDeadline(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(kDeadlineFactor * COUNTER_TIMEOUT_COM * std::max(timeoutMs, 1));
}

// The size of a whole serial answer that begins with `first`: a section's
// record, one event entry, or "#OK" / "#NO". Nothing else has a size the
// tool knows, so nothing else is an answer it can take.
std::optional<std::size_t> answerSize(std::uint8_t first) {
    if (isTransferable(first)) return SectionInfo(TField(first))->size;
    if (first == EVENTS_) return 1 + sizeof(TEvents_t);
    if (first == RESPONSE_) return 3;
    return std::nullopt;
}

bool isAck(std::span<const std::uint8_t> content) {
    return content.size() >= 2 && content[0] == 'O' && content[1] == 'K';
}

std::string tagOf(TField f) { return std::string(FieldTag(f)); }

}  // namespace

DeviceLink::DeviceLink(TEditor& editor, TEditorView& view, TLinkView& link, std::ostream* diag, QObject* parent)
    : QObject(parent), ed_(editor), view_(view), link_(link), diag_(diag) {
    portFactory_ = [] { return CreateSerialPort(); };
    // Precise timers: a coarse one may fire up to 5% early, and the board
    // is paced by these intervals.
    timerTX_ = new QTimer(this);
    timerTX_->setInterval(timing::kReadAllTickMs);
    timerTX_->setTimerType(Qt::PreciseTimer);
    timerRX_ = new QTimer(this);
    timerRX_->setInterval(timing::kWriteAllTickMs);
    timerRX_->setTimerType(Qt::PreciseTimer);
    connect(timerTX_, &QTimer::timeout, this, &DeviceLink::readAllStep);
    connect(timerRX_, &QTimer::timeout, this, &DeviceLink::writeAllStep);
    cloudSend_ = [this](const std::vector<std::uint8_t>& frame) {
        if (wb_) wb_->SendCmd(frame.data(), frame.size(), false);
    };
}

DeviceLink::~DeviceLink() {
    ++sessionGeneration_;
    if (wb_) wb_->Destroy();
}

bool DeviceLink::isRemote() const { return ed_.Vlist.COM == CONNECTION_REMOTE_STRING; }

TTreeNode* DeviceLink::lookup(TTreeNode* start, TField f) const { return GetNodeFromField(ed_.Tree, start, f); }

// ---- Sending ----------------------------------------------------------------

void DeviceLink::sendSerialRequest(const std::uint8_t* record, std::size_t len) {
    if (!ser_) return;
    const auto bytes = SerialEnvelope(record, len);
    ser_->SendBuffer(bytes.data(), bytes.size());
}

void DeviceLink::sendCloudFrame(const std::uint8_t* buff, std::size_t len, std::uint8_t field, int rw) {
    const auto frame = BuildDeviceFrame(buff, len, field, rw);
    if (cloudSend_) cloudSend_(frame);
}

void DeviceLink::sendRecord(const std::uint8_t* buffer, std::size_t len, std::uint8_t field) {
    if (isRemote())
        sendCloudFrame(buffer + 1, len - 1, field, 1);
    else if (ser_)
        sendSerialRequest(buffer, len);
}

// ---- Applying answers -------------------------------------------------------

void DeviceLink::applySection(TTreeNode* node, TField f, std::span<const std::uint8_t> content, bool selectAndCaption) {
    auto* rec = static_cast<std::uint8_t*>(node->data);
    const std::size_t size = SectionInfo(f)->size;
    // An answer longer than its record never spills into the next section.
    const std::size_t n = std::min(content.size(), size - 1);
    std::memcpy(rec + 1, content.data(), n);
    ed_.setModified(node, true);
    if (ed_.onReplaced) ed_.onReplaced(TopNodeOf(node));
    emit transferProgressed();

    TDataRec& cfg = *ConfigOf(node);
    if (hasName(f)) {
        node->caption = SectionCaption(cfg, f);
        view_.treeCaptionChanged(node);
    }
    // The grid now shows this section, so the editor state follows it before
    // the rows go up: an edit made in these rows, and the pick lists the grid
    // asks for, belong to this section, not to the one shown before.
    ed_.Vlist.Rec = node->data;
    ed_.Vlist.IdxField = f;
    ed_.Vlist.CurrentNode = node;
    ed_.Vlist.Obj = TVlistObj::Tree;
    view_.showRows(ed_.Catalogue.BuildPage(f, cfg));
    if (selectAndCaption) {
        view_.selectTreeNode(node);
        view_.setFrameCaption(hasName(f) ? SectionCaption(cfg, f) : std::string(TreeviewList[f]));
    }
}

void DeviceLink::storeEvent(TTreeNode* root, std::span<const std::uint8_t> content) {
    TEvents_t e{};
    std::memcpy(&e, content.data(), std::min(content.size(), sizeof e));
    // An entry number beyond the log is not stored anywhere.
    if (e.idx >= 1024) return;
    TEvents_t& slot = static_cast<TDataRec*>(root->data)->Events.EventsArray[e.idx];
    slot.Types = e.Types;
    slot.Objs = e.Objs;
    slot.datetime = e.datetime;
    slot.ObjNum = e.ObjNum;
    ed_.setModified(root, true);
}

// ---- Outcomes ---------------------------------------------------------------

void DeviceLink::beginTransfer(TransferKind kind) {
    kind_ = kind;
    outcome_ = TransferOutcome{TransferState::Running, {}, 0};
}

void DeviceLink::endTransfer(bool ok, std::string reason) {
    if (outcome_.state != TransferState::Running) return;
    outcome_.state = ok ? TransferState::Succeeded : TransferState::Failed;
    outcome_.reason = ok ? std::string() : std::move(reason);
    cloudAwaited_ = END_FIELD_;
    emit transferEnded();
}

std::string DeviceLink::exchangeFailure(TField f) const {
    const bool write = kind_ == TransferKind::Write || kind_ == TransferKind::WriteAll;
    switch (fault_) {
        case ExchangeFault::Refused: return "the board refused " + tagOf(f) + " (#NO)";
        case ExchangeFault::WrongSize:
            return "the board's answer for " + tagOf(f) + " held " + std::to_string(faultBytes_) + " bytes, not " +
                   std::to_string(SectionInfo(f) ? SectionInfo(f)->size : 0) + "; nothing of it was stored";
        case ExchangeFault::Endless:
            return "the line did not fall quiet while waiting for " + tagOf(f) +
                   " (a wrong baud rate, or another device on the port?)";
        default:
            return write ? "the board did not acknowledge " + tagOf(f) + " in time"
                         : "the board did not answer the read of " + tagOf(f) + " in time";
    }
}

std::string DeviceLink::writeAllStopped(const std::string& fault) const {
    return fault + "; " + std::to_string(outcome_.sectionsWritten) + " of " + std::to_string(kSectionsPerRun) +
           " sections were written before Write All stopped";
}

// ---- Serial answers ---------------------------------------------------------

DeviceLink::AnswerEffect DeviceLink::applySerialAnswer(std::span<const std::uint8_t> answer, TField awaited) {
    const std::uint8_t f = answer[0];
    const auto content = answer.subspan(1);
    if (f == EVENTS_) {
        // Entries are stored whenever they come; datetime 0 marks the end of
        // the board's log and is not an entry.
        TEvents_t e{};
        std::memcpy(&e, content.data(), sizeof e);
        if (e.datetime != 0)
            if (TTreeNode* root = lookup(ed_.Vlist.CurrentNode, BOARD_); root && root->data) storeEvent(root, content);
        return AnswerEffect::Pending;
    }
    if (f == RESPONSE_) {
        if (isAck(content)) return awaited == RESPONSE_ ? AnswerEffect::Settled : AnswerEffect::Pending;
        if (content[0] == 'N' && content[1] == 'O') fault_ = ExchangeFault::Refused;
        return AnswerEffect::Pending;
    }
    TTreeNode* node = lookup(ed_.Vlist.CurrentNode, TField(f));
    // A section of no configuration here settles nothing.
    if (!node) return AnswerEffect::Pending;
    if (!node->data) return AnswerEffect::Failed;
    view_.selectTreeNode(node);
    applySection(node, TField(f), content, false);
    return f == awaited ? AnswerEffect::Settled : AnswerEffect::Pending;
}

TComError DeviceLink::awaitSerialAnswer(int timeoutMs, TField awaited) {
    // A serial answer has no length: it is the run of bytes up to a silence
    // of `timeoutMs`. Every answer the tool takes has a fixed size (its first
    // byte says which), so an answer is applied only when it holds exactly
    // that many bytes. A shorter one may be the first part of an answer the
    // board paused in; the bytes that follow before the exchange gives up
    // complete it.
    fault_ = ExchangeFault::NoAnswer;
    const auto deadline = exchangeDeadline(timeoutMs);
    std::vector<std::uint8_t> answer;
    answer.reserve(kAnswerMax);
    bool fresh = false;       // bytes came since the last silence
    bool discarding = false;  // the bytes up to the next silence are no answer
    int empty = 0;
    while (empty < COUNTER_TIMEOUT_COM) {
        if (!ser_) return COM_ERROR;
        if (Clock::now() >= deadline) {
            fault_ = ExchangeFault::Endless;
            return COM_ERROR;
        }
        std::uint8_t byte = 0;
        if (ser_->RecvBufferEx(&byte, 1, timeoutMs) <= 0) {
            if (!fresh) {
                ++empty;
                continue;
            }
            fresh = false;
            if (discarding) {
                discarding = false;
                answer.clear();
                link_.progressToMaximum();
                continue;
            }
            if (answer.size() < *answerSize(answer[0])) continue;  // its rest may still come
            const AnswerEffect effect = applySerialAnswer(answer, awaited);
            answer.clear();
            if (effect == AnswerEffect::Settled) {
                fault_ = ExchangeFault::None;
                return COM_OK;
            }
            if (effect == AnswerEffect::Failed) return COM_ERROR;
            link_.progressToMaximum();
            continue;
        }
        fresh = true;
        empty = 0;
        if (discarding) continue;
        answer.push_back(byte);
        const auto size = answerSize(answer[0]);
        if (!size) {
            // A first byte that names nothing the tool reads: not an answer.
            discarding = true;
            ser_->Flush();
            continue;
        }
        if (answer.size() > *size) {
            // Over-long: not applied, and the exchange fails. The rest of it
            // is read away so that it is not taken for the next answer.
            fault_ = ExchangeFault::WrongSize;
            faultBytes_ = answer.size();
            while (Clock::now() < deadline && ser_ && ser_->RecvBufferEx(&byte, 1, timeoutMs) > 0) ++faultBytes_;
            return COM_ERROR;
        }
    }
    if (!answer.empty() && fault_ == ExchangeFault::NoAnswer && isTransferable(answer[0])) {
        // A part of an answer that never became whole.
        fault_ = ExchangeFault::WrongSize;
        faultBytes_ = answer.size();
    }
    return COM_ERROR;
}

// ---- Cloud answers ----------------------------------------------------------

void DeviceLink::failCloudTransfer(const std::string& reason) {
    const bool writeAll = outcome_.state == TransferState::Running && kind_ == TransferKind::WriteAll;
    timerRX_->stop();
    timerTX_->stop();
    writeAllSending_ = false;
    link_.stopBusyIndicator();
    link_.progressToMinimum();
    view_.enableTransferCommands(true);
    answerPending_ = false;
    endTransfer(false, writeAll ? writeAllStopped(reason) : reason);
}

void DeviceLink::applyCloudFrame(std::span<const std::uint8_t> data) {
    const auto frame = ParseDeviceFrame(data);
    if (!frame) {
        message("ERROR!!");
        return;
    }
    const std::uint8_t s = frame->section;
    TTreeNode* node = s < EVENTS_ ? lookup(link_.selectedTreeNode(), TField(s)) : lookup(ed_.Vlist.CurrentNode, BOARD_);
    if (!node || !node->data) {
        message("ERROR!!");
        return;
    }
    // Whatever arrives is applied, but only the answer the transfer waits
    // for lets it go on: the section asked for, or the acknowledgement of
    // the section written. With nothing awaited, any answer is the last one.
    const bool idle = cloudAwaited_ == END_FIELD_;
    bool answered = false;
    if (s == BOARD_) {
        answered = idle;
    } else if (isTransferable(s)) {
        if (frame->payload.size() != SectionInfo(TField(s))->size - 1) {
            // A record of the wrong size is not the section: nothing of it
            // is stored, and a read waiting for it has failed.
            message("ERROR!!");
            if (cloudAwaited_ == s)
                failCloudTransfer("the answer for " + tagOf(TField(s)) + " held " +
                                  std::to_string(frame->payload.size() + 1) + " bytes, not " +
                                  std::to_string(SectionInfo(TField(s))->size) + "; nothing of it was stored");
            return;
        }
        applySection(node, TField(s), frame->payload, true);
        answered = idle || cloudAwaited_ == s;
    } else if (s == EVENTS_) {
        storeEvent(node, frame->payload);
        answered = idle;
    } else if (s == RESPONSE_) {
        if (!isAck(frame->payload)) {
            // The board refused what was asked of it.
            message("ERROR!!");
            failCloudTransfer("the board refused " + tagOf(cloudSection_));
            return;
        }
        answered = idle || cloudAwaited_ == RESPONSE_;
        if (answered && !writeAllSending_) {
            link_.progressToMaximum();
            message("SENDING SUCCESSFULLY RESPONSE OK");
        }
    }
    if (!answered) return;
    answerPending_ = false;
    cloudAwaited_ = END_FIELD_;
    if (outcome_.state != TransferState::Running) return;
    switch (kind_) {
        case TransferKind::Read:
            message("RECEIVED SUCCESSFULLY");
            endTransfer(true);
            break;
        case TransferKind::Write: endTransfer(true); break;
        case TransferKind::WriteAll: ++outcome_.sectionsWritten; [[fallthrough]];
        case TransferKind::ReadAll:
            // The run is done when the answer to its last request is in.
            if (GET_FIELD[nextSection_] == END_FIELD_) endTransfer(true);
            break;
    }
}

// ---- Writing ----------------------------------------------------------------

void DeviceLink::echoLines(TField f, const std::uint8_t* rec) {
    if (!diag_) return;
    if (f >= INPUT1_ && f <= INPUT_ARM_) {
        const auto& in = *reinterpret_cast<const TInputRec*>(rec);
        const std::string which = f == INPUT_ARM_ ? "ARM" : std::to_string(f - INPUT1_ + 1);
        *diag_ << "         INPUT " << which << "        \n"
               << "Types_int :=" << unsigned{in.Types_int} << '\n'
               << "Excludable_int :=" << unsigned{in.Excludable_int} << '\n'
               << "Push_int :=" << unsigned{in.Push_int} << '\n';
    } else if (f >= OUTPUT1_ && f <= OUTPUT4_) {
        const auto& o = *reinterpret_cast<const TOutputRec*>(rec);
        *diag_ << "         OUTPUT " << (f - OUTPUT1_ + 1) << "        \n"
               << "Polarity_Int :=" << unsigned{o.Polarity_Int} << '\n'
               << "pulse_Int :=" << unsigned{o.pulse_Int} << '\n';
    }
    diag_->flush();
}

void DeviceLink::writeSection(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    const TField f = ed_.Vlist.IdxField;
    if (f == END_FIELD_) return;
    link_.progressToMinimum();
    if (!ed_.Vlist.Rec) return;
    bool sent = false;
    if (isTransferable(f)) {
        if (TTreeNode* node = lookup(ed_.Vlist.CurrentNode, f); node && node->data) {
            const auto* rec = static_cast<const std::uint8_t*>(node->data);
            beginTransfer(TransferKind::Write);
            if (isRemote()) {
                cloudAwaited_ = RESPONSE_;
                cloudSection_ = f;
            }
            sendRecord(rec, SectionInfo(f)->size, f);
            echoLines(f, rec);
            sent = true;
        }
    }
    if (isRemote()) return;
    if (!sent) beginTransfer(TransferKind::Write);
    switch (awaitSerialAnswer(RECVANDSET_TIMEOUT, RESPONSE_)) {
        case COM_OK:
            link_.progressToMaximum();
            message("SENT SUCCESSFULLY");
            endTransfer(true);
            break;
        default:
            link_.progressToMinimum();
            message("ERROR COM TIMEOUT!!");
            endTransfer(false, sent ? exchangeFailure(f) : tagOf(f) + " is not a section that travels to the board");
            break;
    }
}

TComError DeviceLink::sendSectionAwaitingAck(TField field, int timeoutMs) {
    fault_ = ExchangeFault::NoAnswer;
    TTreeNode* node = lookup(ed_.Vlist.CurrentNode, field);
    if (!node || !node->data) return COM_ERROR;
    view_.selectTreeNode(node);
    if (isTransferable(field))
        sendRecord(static_cast<const std::uint8_t*>(node->data), SectionInfo(field)->size, field);
    const auto deadline = exchangeDeadline(timeoutMs);
    for (int i = 0; i < COUNTER_TIMEOUT_COM; ++i) {
        if (!ser_) return COM_ERROR;
        if (Clock::now() >= deadline) {
            fault_ = ExchangeFault::Endless;
            return COM_ERROR;
        }
        std::uint8_t buf[3] = {0, 0, 0};
        const int n = ser_->RecvBufferEx(buf, 3, timeoutMs);
        if (n == 3 && buf[0] == RESPONSE_ && isAck(std::span(buf).subspan(1))) {
            fault_ = ExchangeFault::None;
            return COM_OK;
        }
        if (n == 3 && buf[0] == RESPONSE_ && buf[1] == 'N' && buf[2] == 'O') fault_ = ExchangeFault::Refused;
    }
    return COM_ERROR;
}

void DeviceLink::startWriteAll(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    nextSection_ = 0;
    beginTransfer(TransferKind::WriteAll);
    link_.setProgressRange(0, kProgressMax);
    link_.setProgressPosition(nextSection_);
    timerRX_->start();
}

void DeviceLink::writeAllStep() {
    timerRX_->stop();
    if (!ed_.Vlist.CurrentNode) {
        endTransfer(false, "no configuration is selected");
        return;
    }
    if (isRemote()) {
        if (ed_.Vlist.TCP_STATE == hsDisconnected) {
            link_.stopBusyIndicator();
            message("ERROR DISCONNECTED!!");
            writeAllSending_ = false;
            endTransfer(false, writeAllStopped("the cloud connection is closed"));
            return;
        }
        view_.enableTransferCommands(false);
        link_.startBusyIndicator();
        writeAllSending_ = true;
        if (!answerPending_) {
            answerPending_ = true;
            cloudAwaited_ = RESPONSE_;
            cloudSection_ = GET_FIELD[nextSection_];
            sendSectionAwaitingAck(GET_FIELD[nextSection_], kWriteAllCloudMs);
            ++nextSection_;
            emit transferProgressed();
            link_.setProgressPosition(nextSection_);
            ed_.selectNode(link_.selectedTreeNode());
            if (GET_FIELD[nextSection_] == END_FIELD_) {
                // Every section is on its way; the run ends with the answer
                // to the last one.
                link_.stopBusyIndicator();
                message("SENDING COMPLETED");
                writeAllSending_ = false;
                view_.enableTransferCommands(true);
                return;
            }
        }
        timerRX_->start();
        return;
    }
    if (!ser_) {
        endTransfer(false, "no serial port is connected");
        return;
    }
    link_.startBusyIndicator();
    if (sendSectionAwaitingAck(GET_FIELD[nextSection_], kWriteAllSerialMs) == COM_ERROR) {
        link_.stopBusyIndicator();
        message("ERROR TIMEOUT!!");
        view_.enableTransferCommands(true);
        endTransfer(false, writeAllStopped(exchangeFailure(GET_FIELD[nextSection_])));
        return;
    }
    ++nextSection_;
    emit transferProgressed();
    outcome_.sectionsWritten = nextSection_;
    link_.setProgressPosition(nextSection_);
    ed_.selectNode(link_.selectedTreeNode());
    if (GET_FIELD[nextSection_] == END_FIELD_) {
        link_.stopBusyIndicator();
        message("SENDING COMPLETED");
        view_.enableTransferCommands(true);
        endTransfer(true);
        return;
    }
    timerRX_->start();
}

void DeviceLink::restartBoard() {
    if (!link_.askYesNo("Are you sure you want to restart the system?")) return;
    TCMDSend cmd{};
    cmd.Field = DIRECT_COMMAND_;
    cmd.Value[0] = RESTART_;
    sendRecord(reinterpret_cast<const std::uint8_t*>(&cmd), 2, DIRECT_COMMAND_);
}

void DeviceLink::resyncBoard() {
    TCMDSend cmd{};
    cmd.Field = DIRECT_COMMAND_;
    cmd.Value[0] = RESYNC_;
    sendRecord(reinterpret_cast<const std::uint8_t*>(&cmd), 2, DIRECT_COMMAND_);
}

// ---- Reading ----------------------------------------------------------------

void DeviceLink::readSection(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    const TField f = ed_.Vlist.IdxField;
    if (f == END_FIELD_) return;
    if (isRemote()) {
        link_.progressToMinimum();
        beginTransfer(TransferKind::Read);
        cloudAwaited_ = f;
        cloudSection_ = f;
        const std::uint8_t zero = 0;
        sendCloudFrame(&zero, 1, f, 0);
        return;
    }
    if (!ser_) return;
    beginTransfer(TransferKind::Read);
    const std::uint8_t req[2] = {GETREQUEST_, f};
    sendSerialRequest(req, 2);
    switch (awaitSerialAnswer(kReadTimeoutMs, f)) {
        case COM_OK:
            link_.progressToMaximum();
            message("RECEIVED SUCCESSFULLY");
            endTransfer(true);
            break;
        default:
            link_.progressToMinimum();
            message("ERROR COM TIMEOUT!!");
            endTransfer(false, exchangeFailure(f));
            break;
    }
}

void DeviceLink::startReadAll(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    nextSection_ = 0;
    beginTransfer(TransferKind::ReadAll);
    link_.setProgressRange(0, kProgressMax);
    timerTX_->start();
}

void DeviceLink::readAllStep() {
    timerTX_->stop();
    if (!ed_.Vlist.CurrentNode) {
        endTransfer(false, "no configuration is selected");
        return;
    }
    if (isRemote()) {
        view_.enableTransferCommands(false);
        link_.setProgressPosition(nextSection_);
        if (ed_.Vlist.TCP_STATE == hsDisconnected) {
            link_.stopBusyIndicator();
            view_.enableTransferCommands(true);
            message("ERROR DISCONNECTED!!");
            endTransfer(false, "the cloud connection is closed");
            return;
        }
        link_.startBusyIndicator();
        if (!answerPending_) {
            answerPending_ = true;
            cloudAwaited_ = GET_FIELD[nextSection_];
            cloudSection_ = GET_FIELD[nextSection_];
            const std::uint8_t zero = 0;
            sendCloudFrame(&zero, 1, GET_FIELD[nextSection_], 0);
            ++nextSection_;
            emit transferProgressed();
        }
    } else {
        link_.startBusyIndicator();
        link_.setProgressPosition(nextSection_);
        const std::uint8_t req[2] = {GETREQUEST_, GET_FIELD[nextSection_]};
        sendSerialRequest(req, 2);
        if (awaitSerialAnswer(RECVANDSET_TIMEOUT, GET_FIELD[nextSection_]) != COM_OK) {
            link_.stopBusyIndicator();
            message("ERROR COM TIMEOUT!!");
            view_.enableTransferCommands(true);
            endTransfer(false, exchangeFailure(GET_FIELD[nextSection_]));
            return;
        }
        ++nextSection_;
        emit transferProgressed();
    }
    if (GET_FIELD[nextSection_] == END_FIELD_) {
        link_.stopBusyIndicator();
        message("RECEIVED COMPLETED");
        view_.enableTransferCommands(true);
        // Over the cloud the last answer is still on its way; the run ends
        // when it is in.
        if (!isRemote()) endTransfer(true);
        return;
    }
    timerTX_->start();
}

// ---- Connection control -----------------------------------------------------

std::vector<std::string> DeviceLink::connectionChoices() {
    ed_.Vlist.ButtonPressed = kTagConnect;
    std::vector<std::string> entries;
    for (const auto& p : EnumComPort()) entries.push_back(p.portName);
    entries.emplace_back(CONNECTION_REMOTE_STRING);
    return entries;
}

void DeviceLink::connectionMenuShown() {
    link_.setConnectImage(kImageDisconnected);
    view_.enableTransferCommands(false);
}

void DeviceLink::chooseConnection(const std::string& caption) {
    ed_.Vlist.COM = caption;
    view_.setStatusText(0, caption);
}

void DeviceLink::connectChosen(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    if (ed_.Vlist.COM.empty()) return;
    if (!isRemote()) {
        timerRX_->stop();
        ser_.reset();
        link_.stopBusyIndicator();
        link_.setConnectImage(kImageDisconnected);
        view_.enableTransferCommands(false);
        ed_.Vlist.Connect = false;

        closeCloud();
        ser_ = portFactory_();
        portError_.clear();
        if (!ser_->Connect(ed_.Vlist.COM)) {
            // The port stays closed and the first exchange times out; say
            // why now, since a refused open is the usual first problem.
            portError_ = ser_->LastError();
            view_.setStatusText(0, portError_);
        }
        // The board's line: 115200 baud, 8 data bits, no parity, 1 stop bit.
        ser_->Config(115200, 8, 'N', 1, false, false);
        ser_->SetSizeRecvBuffer(1024);
        view_.enableTransferCommands(true);
        ed_.Vlist.Connect = true;
        link_.setConnectImage(kImageConnected);
        return;
    }
    connectCloud();
}

void DeviceLink::onOwnerThread(unsigned generation, std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        if (generation == sessionGeneration_) f();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, f = std::move(f)] {
            if (generation == sessionGeneration_) f();
        },
        Qt::QueuedConnection);
}

void DeviceLink::closeCloud() {
    if (!wb_) return;
    wb_->Destroy();
    // Reports of the closed session still queued are dropped; the close
    // itself is reported as a session the relay closed would be.
    ++sessionGeneration_;
    cloudClosed("Disconnected");
}

bool DeviceLink::runCloudLogin(const std::string& caption, TCloudLogin& values) {
    TTreeNode* current = ed_.Vlist.CurrentNode;
    const bool ok = link_.askCloudLogin(caption, values);
    // The values go back into the configuration either way, trimmed.
    TDataRec* cfg = ConfigOf(current);
    TDataRec before{};
    if (cfg) before = *cfg;
    WriteBackCloudLogin(ed_.Tree, current, values, link_.domainCloudPrompt());
    if (cfg && std::memcmp(&before, cfg, sizeof before) != 0) ed_.setModified(current, true);
    return ok;
}

void DeviceLink::connectCloud() {
    closeCloud();
    TTreeNode* current = ed_.Vlist.CurrentNode;
    TCloudLogin values = ReadCloudLogin(ed_.Tree, current);
    const std::string name = GetNameItemFromNode(ed_.Tree, ed_.Vlist, BOARD_);
    if (!runCloudLogin(name, values)) {
        link_.setConnectImage(kImageDisconnected);
        ed_.Vlist.Connect = false;
        return;
    }

    // The previous session goes with its thread before the next one starts.
    const unsigned generation = ++sessionGeneration_;
    wb_.reset();
    wb_ = std::make_unique<TWebSockets>();
    wb_->Port = 443;
    wb_->Host = CloudHostFromName(values.Cloud);
    wb_->ID = values.UID;
    wb_->UserPsw = CloudUserPsw(ed_.Tree, current);
    wb_->RecReceive = [this, generation](std::vector<std::uint8_t> data) {
        onOwnerThread(generation, [this, data = std::move(data)] { applyCloudFrame(data); });
    };
    wb_->ConnState = [this, generation](TIdStatus st, std::string text) {
        onOwnerThread(generation, [this, st, text = std::move(text)] { cloudStateChanged(st, text); });
    };
    wb_->OnMessage = [this, generation](std::string text) {
        onOwnerThread(generation, [this, text = std::move(text)] { link_.showSessionMessage(text); });
    };
    // Asked during Connect, on this thread, before any credential is sent.
    wb_->OnCertificateProblem = [this](const TCertificateProblem& p) { return link_.acceptCertificate(p); };
    if (configureSession_) configureSession_(*wb_);

    if (wb_->Connect() == hsConnected) {
        ed_.Vlist.Connect = true;
        answerPending_ = false;
        link_.setConnectCaption(name);
    } else {
        ed_.Vlist.Connect = false;
        message("Disconnected");
        link_.setConnectImage(kImageDisconnected);
        view_.enableTransferCommands(false);
        link_.setConnectCaption("Disconnect");
    }
    view_.enableConnect(true);
}

void DeviceLink::cloudStateChanged(TIdStatus state, const std::string& text) {
    ed_.Vlist.TCP_STATE = state;
    if (!isRemote()) return;
    if (state == hsConnecting) {
        view_.enableTransferCommands(true);
        link_.setConnectImage(kImageConnected);
    } else if (state == hsDisconnected) {
        cloudClosed(text);
        return;
    }
    view_.setStatusText(0, text);
}

void DeviceLink::cloudClosed(const std::string& text) {
    ed_.Vlist.TCP_STATE = hsDisconnected;
    if (!isRemote()) return;
    view_.enableTransferCommands(false);
    link_.setConnectImage(kImageDisconnected);
    link_.setConnectCaption("Disconnect");
    const bool running = outcome_.state == TransferState::Running;
    timerTX_->stop();
    timerRX_->stop();
    writeAllSending_ = false;
    link_.stopBusyIndicator();
    view_.setStatusText(0, text);
    if (running) {
        message("ERROR DISCONNECTED!!");
        endTransfer(false, kind_ == TransferKind::WriteAll ? writeAllStopped("the cloud connection was lost")
                                                           : "the cloud connection was lost");
    }
}

void DeviceLink::configurationDeleted() {
    view_.enableTransferCommands(false);
    if (isRemote()) closeCloud();
}
