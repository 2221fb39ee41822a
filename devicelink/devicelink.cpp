#include "devicelink/devicelink.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "configdb/catalogue.h"
#include "configdb/sections.h"
#include "devicelink/frames.h"

namespace {

// Sections that travel to and from the board (all but the board page).
bool isTransferable(std::uint8_t f) { return f != BOARD_ && f <= ADEMCO_EVENTS_ && SectionInfo(TField(f)); }

// Sections whose record starts with a name (every one but the network and
// the alarm event lines).
bool hasName(std::uint8_t f) { return isTransferable(f) && f != NETWORK_ && f != ADEMCO_EVENTS_; }

constexpr int kReadTimeoutMs = 300;     // single "Read"
constexpr int kWriteAllSerialMs = 500;  // each "Write All" step, serial
constexpr int kWriteAllCloudMs = 50;    // each "Write All" step, cloud
constexpr int kProgressMax = 26;        // "Write All" / "Read All": 27 sections
constexpr std::size_t kAnswerMax = sizeof(TCMDSend);

}  // namespace

TDeviceLink::TDeviceLink(TEditor& editor, TEditorView& view, TLinkView& link, std::ostream* diag, QObject* parent)
    : QObject(parent), ed_(editor), view_(view), link_(link), diag_(diag) {
    portFactory = [] { return CreateSerialPort(); };
    // Precise timers: a coarse one may fire up to 5% early, and the board
    // is paced by these intervals.
    timerTX_ = new QTimer(this);
    timerTX_->setInterval(250);
    timerTX_->setTimerType(Qt::PreciseTimer);
    timerRX_ = new QTimer(this);
    timerRX_->setInterval(500);
    timerRX_->setTimerType(Qt::PreciseTimer);
    connect(timerTX_, &QTimer::timeout, this, &TDeviceLink::TimerTXTimer);
    connect(timerRX_, &QTimer::timeout, this, &TDeviceLink::TimerRXTimer);
    cloudSend = [this](const std::vector<std::uint8_t>& frame) {
        if (wb_) wb_->SendCmd(frame.data(), frame.size(), false);
    };
}

TDeviceLink::~TDeviceLink() {
    ++sessionGeneration_;
    if (wb_) wb_->Destroy();
}

bool TDeviceLink::IsRemote() const { return ed_.Vlist.COM == CONNECTION_REMOTE_STRING; }

TTreeNode* TDeviceLink::lookup(TTreeNode* start, TField f) const { return GetNodeFromField(ed_.Tree, start, f); }

// ---- Sending ----------------------------------------------------------------

void TDeviceLink::SendCommandByte(const std::uint8_t* record, std::size_t len) {
    if (!ser_) return;
    const auto bytes = SerialEnvelope(record, len);
    ser_->SendBuffer(bytes.data(), bytes.size());
}

void TDeviceLink::CompactTXTCP(const std::uint8_t* buff, std::size_t len, std::uint8_t field, int rw) {
    const auto frame = BuildDeviceFrame(buff, len, field, rw);
    if (cloudSend) cloudSend(frame);
}

void TDeviceLink::SendDataRec(const std::uint8_t* buffer, std::size_t len, std::uint8_t field) {
    if (IsRemote())
        CompactTXTCP(buffer + 1, len - 1, field, 1);
    else if (ser_)
        SendCommandByte(buffer, len);
}

// ---- Applying answers -------------------------------------------------------

void TDeviceLink::applySection(TTreeNode* node, TField f, std::span<const std::uint8_t> content,
                               bool selectAndCaption) {
    auto* rec = static_cast<std::uint8_t*>(node->data);
    const std::size_t size = SectionInfo(f)->size;
    // An answer longer than its record never spills into the next section.
    const std::size_t n = std::min(content.size(), size - 1);
    std::memcpy(rec + 1, content.data(), n);
    ed_.SetModified(node, true);
    if (ed_.onReplaced) ed_.onReplaced(TopNodeOf(node));

    TDataRec& cfg = *ConfigOf(node);
    if (hasName(f)) {
        node->caption = SectionCaption(cfg, f);
        view_.TreeCaptionChanged(node);
    }
    view_.ShowRows(ed_.Catalogue.BuildPage(f, cfg));
    // The grid now shows this section, so the editor state follows it: an
    // edit made in these rows must land in this section, not in the one
    // that was shown before the answer came.
    ed_.Vlist.Rec = node->data;
    ed_.Vlist.IdxField = f;
    ed_.Vlist.CurrentNode = node;
    ed_.Vlist.Obj = TVlistObj::Tree;
    if (selectAndCaption) {
        view_.TreeSelect(node);
        view_.SetFrameCaption(hasName(f) ? SectionCaption(cfg, f) : std::string(TreeviewList[f]));
    }
}

void TDeviceLink::storeEvent(TTreeNode* root, std::span<const std::uint8_t> content) {
    TEvents_t e{};
    std::memcpy(&e, content.data(), std::min(content.size(), sizeof e));
    // An entry number beyond the log is not stored anywhere.
    if (e.idx >= 1024) return;
    TEvents_t& slot = static_cast<TDataRec*>(root->data)->Events.EventsArray[e.idx];
    slot.Types = e.Types;
    slot.Objs = e.Objs;
    slot.datetime = e.datetime;
    slot.ObjNum = e.ObjNum;
    ed_.SetModified(root, true);
}

TComError TDeviceLink::RecvAndSet(int timeoutMs) {
    TComError status = COM_TIMEOUT;
    int empty = 0;
    std::uint8_t buf[kAnswerMax];
    while (empty < COUNTER_TIMEOUT_COM) {
        if (!ser_) return COM_ERROR;
        std::memset(buf, 0, sizeof buf);
        const int n = ser_->RecvBufferEx(buf, static_cast<int>(sizeof buf), timeoutMs);
        if (n <= 0) {
            status = COM_TIMEOUT;
            ++empty;
            continue;
        }
        empty = 0;
        const std::uint8_t f = buf[0];
        const std::span<const std::uint8_t> content(buf + 1, static_cast<std::size_t>(n - 1));
        TTreeNode* node = nullptr;
        if (f != EVENTS_ && f != DIRECT_COMMAND_ && f != RESPONSE_) {
            node = lookup(ed_.Vlist.CurrentNode, TField(f));
            if (!node) {
                // A first byte that names nothing of this configuration is
                // not an answer: it settles nothing, so a board that sends
                // only such bytes ends in a timeout, not in a success.
                ser_->Flush();
                link_.ProgressToMaximum();
                continue;
            }
            if (!node->data) {
                ser_->Flush();
                return COM_ERROR;
            }
            view_.TreeSelect(node);
        }
        if (f == BOARD_ || f == DIRECT_COMMAND_) {
            status = COM_OK;
        } else if (isTransferable(f)) {
            applySection(node, TField(f), content, false);
            status = COM_OK;
        } else if (f == EVENTS_) {
            TEvents_t e{};
            std::memcpy(&e, content.data(), std::min(content.size(), sizeof e));
            if (e.datetime == 0) return COM_STOP;
            if (TTreeNode* root = lookup(ed_.Vlist.CurrentNode, BOARD_); root && root->data) storeEvent(root, content);
            return COM_OK;
        } else if (f == RESPONSE_) {
            if (n >= 3 && buf[1] == 'O' && buf[2] == 'K') status = COM_OK;
        }
        if (status == COM_OK) return COM_OK;
        link_.ProgressToMaximum();
    }
    return COM_ERROR;
}

void TDeviceLink::TCP_DataReceive(std::span<const std::uint8_t> data) {
    const auto frame = ParseDeviceFrame(data);
    if (!frame) {
        message("ERROR!!");
        return;
    }
    const std::uint8_t s = frame->section;
    TTreeNode* node = s < EVENTS_ ? lookup(link_.SelectedTreeNode(), TField(s)) : lookup(ed_.Vlist.CurrentNode, BOARD_);
    if (!node || !node->data) {
        message("ERROR!!");
        return;
    }
    if (s == BOARD_) {
        FieldxTcpComplete = true;
    } else if (isTransferable(s)) {
        applySection(node, TField(s), frame->payload, true);
        FieldxTcpComplete = true;
    } else if (s == EVENTS_) {
        storeEvent(node, frame->payload);
        FieldxTcpComplete = true;
    } else if (s == RESPONSE_) {
        FieldxTcpComplete = true;
        if (!WriteAllStatus) {
            link_.ProgressToMaximum();
            message("SENDING SUCCESSFULLY RESPONSE OK");
        }
    }
    if (ed_.Vlist.ButtonPressed == kTagRead) message("RECEIVED SUCCESSFULLY");
}

// ---- Writing ----------------------------------------------------------------

void TDeviceLink::echoLines(TField f, const std::uint8_t* rec) {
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

void TDeviceLink::Send_To_SystemExecute(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    const TField f = ed_.Vlist.IdxField;
    if (f == END_FIELD_) return;
    link_.ProgressToMinimum();
    if (!ed_.Vlist.Rec) return;
    if (isTransferable(f)) {
        if (TTreeNode* node = lookup(ed_.Vlist.CurrentNode, f); node && node->data) {
            const auto* rec = static_cast<const std::uint8_t*>(node->data);
            SendDataRec(rec, SectionInfo(f)->size, f);
            echoLines(f, rec);
        }
    }
    if (IsRemote()) return;
    switch (RecvAndSet(RECVANDSET_TIMEOUT)) {
        case COM_OK:
            link_.ProgressToMaximum();
            message("SENT SUCCESSFULLY");
            break;
        case COM_ERROR:
            link_.ProgressToMinimum();
            message("ERROR COM TIMEOUT!!");
            break;
        default: break;
    }
}

TComError TDeviceLink::SendAllData(TField field, int timeoutMs) {
    TTreeNode* node = lookup(ed_.Vlist.CurrentNode, field);
    if (!node || !node->data) return COM_ERROR;
    view_.TreeSelect(node);
    if (isTransferable(field))
        SendDataRec(static_cast<const std::uint8_t*>(node->data), SectionInfo(field)->size, field);
    for (int i = 0; i < COUNTER_TIMEOUT_COM; ++i) {
        if (!ser_) return COM_ERROR;
        std::uint8_t buf[3] = {0, 0, 0};
        const int n = ser_->RecvBufferEx(buf, 3, timeoutMs);
        if (n > 0 && buf[0] == 0x23 && buf[1] == 0x4F && buf[2] == 0x4B) return COM_OK;
    }
    return COM_ERROR;
}

void TDeviceLink::SendAllExecute(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    Fieldx = 0;
    link_.SetProgressRange(0, kProgressMax);
    link_.SetProgressPosition(Fieldx);
    timerRX_->start();
}

void TDeviceLink::TimerRXTimer() {
    timerRX_->stop();
    if (!ed_.Vlist.CurrentNode) return;
    if (IsRemote()) {
        if (ed_.Vlist.TCP_STATE == hsDisconnected) {
            link_.SplashStop();
            message("ERROR DISCONNECTED!!");
            WriteAllStatus = false;
            return;
        }
        view_.ButtonsComunication(false);
        link_.SplashStart();
        WriteAllStatus = true;
        if (FieldxTcpComplete) {
            FieldxTcpComplete = false;
            SendAllData(GET_FIELD[Fieldx], kWriteAllCloudMs);
            ++Fieldx;
            link_.SetProgressPosition(Fieldx);
            ed_.TreeView1Click(link_.SelectedTreeNode());
            if (GET_FIELD[Fieldx] == END_FIELD_) {
                link_.SplashStop();
                message("SENDING COMPLETED");
                WriteAllStatus = false;
                view_.ButtonsComunication(true);
                return;
            }
        }
        timerRX_->start();
        return;
    }
    if (!ser_) return;
    link_.SplashStart();
    if (SendAllData(GET_FIELD[Fieldx], kWriteAllSerialMs) == COM_ERROR) {
        link_.SplashStop();
        message("ERROR TIMEOUT!!");
        view_.ButtonsComunication(true);
        return;
    }
    ++Fieldx;
    link_.SetProgressPosition(Fieldx);
    ed_.TreeView1Click(link_.SelectedTreeNode());
    if (GET_FIELD[Fieldx] == END_FIELD_) {
        link_.SplashStop();
        message("SENDING COMPLETED");
        view_.ButtonsComunication(true);
        return;
    }
    timerRX_->start();
}

void TDeviceLink::Button11Click() {
    if (!link_.AskYesNo("Are you sure you want to restart the system?")) return;
    TCMDSend cmd{};
    cmd.Field = DIRECT_COMMAND_;
    cmd.Value[0] = RESTART_;
    SendDataRec(reinterpret_cast<const std::uint8_t*>(&cmd), 2, DIRECT_COMMAND_);
}

void TDeviceLink::Button7Click() {
    TCMDSend cmd{};
    cmd.Field = DIRECT_COMMAND_;
    cmd.Value[0] = RESYNC_;
    SendDataRec(reinterpret_cast<const std::uint8_t*>(&cmd), 2, DIRECT_COMMAND_);
}

// ---- Reading ----------------------------------------------------------------

void TDeviceLink::Receive_From_SystemExecute(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    const TField f = ed_.Vlist.IdxField;
    if (f == END_FIELD_) return;
    if (IsRemote()) {
        link_.ProgressToMinimum();
        const std::uint8_t zero = 0;
        CompactTXTCP(&zero, 1, f, 0);
        return;
    }
    if (!ser_) return;
    const std::uint8_t req[2] = {GETREQUEST_, f};
    SendCommandByte(req, 2);
    switch (RecvAndSet(kReadTimeoutMs)) {
        case COM_OK:
            link_.ProgressToMaximum();
            message("RECEIVED SUCCESSFULLY");
            break;
        case COM_ERROR:
            link_.ProgressToMinimum();
            message("ERROR COM TIMEOUT!!");
            break;
        default: break;
    }
}

void TDeviceLink::GetAllExecute(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    Fieldx = 0;
    link_.SetProgressRange(0, kProgressMax);
    timerTX_->start();
}

void TDeviceLink::TimerTXTimer() {
    timerTX_->stop();
    if (!ed_.Vlist.CurrentNode) return;
    if (IsRemote()) {
        view_.ButtonsComunication(false);
        link_.SetProgressPosition(Fieldx);
        if (ed_.Vlist.TCP_STATE == hsDisconnected) {
            link_.SplashStop();
            view_.ButtonsComunication(true);
            return;
        }
        link_.SplashStart();
        if (FieldxTcpComplete) {
            FieldxTcpComplete = false;
            const std::uint8_t zero = 0;
            CompactTXTCP(&zero, 1, GET_FIELD[Fieldx], 0);
            ++Fieldx;
        }
    } else {
        link_.SplashStart();
        link_.SetProgressPosition(Fieldx);
        const std::uint8_t req[2] = {GETREQUEST_, GET_FIELD[Fieldx]};
        SendCommandByte(req, 2);
        if (RecvAndSet(RECVANDSET_TIMEOUT) == COM_ERROR) {
            link_.SplashStop();
            message("ERROR COM TIMEOUT!!");
            view_.ButtonsComunication(true);
            return;
        }
        ++Fieldx;
    }
    if (GET_FIELD[Fieldx] == END_FIELD_) {
        link_.SplashStop();
        message("RECEIVED COMPLETED");
        view_.ButtonsComunication(true);
        return;
    }
    timerTX_->start();
}

// ---- Connection control -----------------------------------------------------

std::vector<std::string> TDeviceLink::Button2DropDownClick() {
    ed_.Vlist.ButtonPressed = kTagConnect;
    std::vector<std::string> entries;
    for (const auto& p : EnumComPort()) entries.push_back(p.portName);
    entries.emplace_back(CONNECTION_REMOTE_STRING);
    return entries;
}

void TDeviceLink::DropDownShown() {
    link_.SetConnectImage(kImageDisconnected);
    view_.ButtonsComunication(false);
}

void TDeviceLink::HandlePopupItem(const std::string& caption) {
    ed_.Vlist.COM = caption;
    view_.SetStatusText(0, caption);
}

void TDeviceLink::ConnectExecute(int tag) {
    ed_.Vlist.ButtonPressed = tag;
    if (ed_.Vlist.COM.empty()) return;
    if (!IsRemote()) {
        timerRX_->stop();
        ser_.reset();
        link_.SplashStop();
        link_.SetConnectImage(kImageDisconnected);
        view_.ButtonsComunication(false);
        ed_.Vlist.Connect = false;

        closeCloud();
        ser_ = portFactory();
        portError_.clear();
        if (!ser_->Connect(ed_.Vlist.COM)) {
            // The port stays closed and the first exchange times out; say
            // why now, since a refused open is the usual first problem.
            portError_ = ser_->LastError();
            view_.SetStatusText(0, portError_);
        }
        // The board's line: 115200 baud, 8 data bits, no parity, 1 stop bit.
        ser_->Config(115200, 8, 'N', 1, false, false);
        ser_->SetSizeRecvBuffer(1024);
        view_.ButtonsComunication(true);
        ed_.Vlist.Connect = true;
        link_.SetConnectImage(kImageConnected);
        return;
    }
    connectCloud();
}

void TDeviceLink::onOwnerThread(unsigned generation, std::function<void()> f) {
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

void TDeviceLink::closeCloud() {
    if (!wb_) return;
    wb_->Destroy();
}

bool TDeviceLink::AddUserButtonClick(const std::string& caption, TCloudLogin& values) {
    TTreeNode* current = ed_.Vlist.CurrentNode;
    const bool ok = link_.RunCloudLogin(caption, values);
    // The values go back into the configuration either way, trimmed.
    TDataRec* cfg = ConfigOf(current);
    TDataRec before{};
    if (cfg) before = *cfg;
    WriteBackCloudLogin(ed_.Tree, current, values, link_.DomainCloud());
    if (cfg && std::memcmp(&before, cfg, sizeof before) != 0) ed_.SetModified(current, true);
    return ok;
}

void TDeviceLink::connectCloud() {
    if (wb_) {
        wb_->Destroy();
        link_.SetConnectImage(kImageDisconnected);
        timerTX_->stop();
        link_.SetConnectCaption("Disconnect");
    }
    TTreeNode* current = ed_.Vlist.CurrentNode;
    TCloudLogin values = ReadCloudLogin(ed_.Tree, current);
    const std::string name = GetNameItemFromNode(ed_.Tree, ed_.Vlist, BOARD_);
    if (!AddUserButtonClick(name, values)) {
        link_.SetConnectImage(kImageDisconnected);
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
    wb_->POn = false;
    wb_->RecReceive = [this, generation](std::vector<std::uint8_t> data) {
        onOwnerThread(generation, [this, data = std::move(data)] { TCP_DataReceive(data); });
    };
    wb_->ConnState = [this, generation](TIdStatus st, std::string text) {
        onOwnerThread(generation, [this, st, text = std::move(text)] { TCP_State(st, text); });
    };
    wb_->OnMessage = [this, generation](std::string text) {
        onOwnerThread(generation, [this, text = std::move(text)] { link_.ShowSessionMessage(text); });
    };
    // Asked during Connect, on this thread, before any credential is sent.
    wb_->OnCertificateProblem = [this](const TCertificateProblem& p) { return link_.AcceptCertificate(p); };
    if (configureSession) configureSession(*wb_);

    if (wb_->Connect() == hsConnected) {
        ed_.Vlist.Connect = true;
        FieldxTcpComplete = true;
        link_.SetConnectCaption(name);
    } else {
        ed_.Vlist.Connect = false;
        message("Disconnected");
        link_.SetConnectImage(kImageDisconnected);
        view_.ButtonsComunication(false);
        link_.SetConnectCaption("Disconnect");
    }
    view_.ButtonsConnect(true);
}

void TDeviceLink::TCP_State(TIdStatus state, const std::string& text) {
    ed_.Vlist.TCP_STATE = state;
    if (!IsRemote()) return;
    if (state == hsConnecting) {
        view_.ButtonsComunication(true);
        link_.SetConnectImage(kImageConnected);
    } else if (state == hsDisconnected) {
        view_.ButtonsComunication(false);
        link_.SetConnectImage(kImageDisconnected);
        link_.SetConnectCaption("Disconnect");
        timerTX_->stop();
        link_.SplashStop();
    }
    view_.SetStatusText(0, text);
}

void TDeviceLink::ConfigurationDeleted() {
    view_.ButtonsComunication(false);
    if (IsRemote() && wb_) {
        wb_->Destroy();
        link_.SetConnectImage(kImageDisconnected);
    }
}
