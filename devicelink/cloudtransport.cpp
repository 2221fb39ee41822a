// The cloud path: device frames through the TLS WebSocket session, and the
// answer handler for the frames that come back on the session's reader
// thread (queued to the owner's thread and applied there, in order).
#include <QMetaObject>
#include <QThread>

#include "configdb/configtree.h"
#include "configdb/sections.h"
#include "configdb/timing.h"
#include "devicelink/frames.h"
#include "devicelink/transport.h"

namespace dalv::link {
using namespace dalv::configdb;
using namespace dalv::cloud;

CloudTransport::CloudTransport(LinkHost& host, QObject& owner, SerialTransport& serialLine)
    : host_(host), owner_(owner), serialLine_(serialLine) {}

CloudTransport::~CloudTransport() {
    ++generation_;
    if (session_) session_->destroy();
}

std::chrono::milliseconds CloudTransport::writeAllSilence() const { return timing::kWriteAllCloudSilenceMs; }

bool CloudTransport::takeTurn() {
    if (pending_) return false;
    pending_ = true;
    return true;
}

void CloudTransport::send(const std::vector<std::uint8_t>& frame) {
    if (session_) session_->sendMessage(frame.data(), frame.size(), false);
}

void CloudTransport::sendReadRequest(TField f) {
    const std::uint8_t zero = 0;
    send(buildDeviceFrame(&zero, 1, underlying(f), 0));
}

void CloudTransport::sendRecord(std::span<const std::uint8_t> record, TField field) {
    // The frame carries the record without its Field byte; the section byte
    // names it.
    send(buildDeviceFrame(record.data() + 1, record.size() - 1, underlying(field), 1));
}

std::optional<ExchangeResult> CloudTransport::awaitAnswer(TField awaited, std::chrono::milliseconds) {
    awaited_ = awaited;
    return std::nullopt;
}

std::optional<ExchangeResult> CloudTransport::awaitAcknowledgement(std::chrono::milliseconds silence, bool listen) {
    awaited_ = TField::RESPONSE_;
    // Write All's step listens on the serial line after each section it sent,
    // on this path too: a serial port object left from an earlier serial
    // connect is read for its "#OK" (up to ten reads of `silence`). What it
    // hears settles nothing here; the acknowledgement that counts arrives
    // through receiveFrame. In fast pacing the run follows that
    // acknowledgement alone and does not wait on the serial line.
    if (listen && pacing_ == Pacing::Normal) (void)serialLine_.readAcknowledgement(silence);
    return std::nullopt;
}

// ---- Answers ------------------------------------------------------------------

void CloudTransport::showFailure(Outcome outcome) { host_.showOutcome(path(), host_.transferKind(), outcome); }

void CloudTransport::fail(const ExchangeResult& result) {
    quiet_ = false;
    pending_ = false;
    host_.answerFailed(path(), result);
}

void CloudTransport::receiveFrame(std::span<const std::uint8_t> data) {
    const auto frame = parseDeviceFrame(data);
    if (!frame) return showFailure(Outcome::WrongAnswer);
    const std::uint8_t s = frame->section;
    TreeNode* node = s < underlying(TField::EVENTS_) ? host_.findSection(host_.highlightedNode(), TField(s))
                                                     : host_.findSection(host_.currentNode(), TField::BOARD_);
    if (!node || !node->section) return showFailure(Outcome::WrongAnswer);
    // Whatever arrives is applied, but only the answer the transfer waits
    // for lets it go on: the section asked for, or the acknowledgement of
    // the section written. With nothing awaited, any answer is the last one.
    const bool idle = awaited_ == TField::END_FIELD_;
    bool answered = false;
    if (s == underlying(TField::BOARD_)) {
        answered = idle;
    } else if (isTransferable(s)) {
        if (frame->payload.size() != sectionInfo(TField(s))->size - 1) {
            // A record of the wrong size is not the section: nothing of it
            // is stored, and a read waiting for it has failed.
            showFailure(Outcome::WrongAnswer);
            if (names(s, awaited_)) fail({Outcome::WrongAnswer, frame->payload.size() + 1});
            return;
        }
        host_.applySection(node, TField(s), frame->payload, true);
        answered = idle || names(s, awaited_);
    } else if (s == underlying(TField::EVENTS_)) {
        host_.storeEvent(node, frame->payload);
        answered = idle;
    } else if (s == underlying(TField::RESPONSE_)) {
        if (!isAck(frame->payload)) {
            // The board refused what was asked of it.
            showFailure(Outcome::Refused);
            fail({Outcome::Refused});
            return;
        }
        answered = idle || awaited_ == TField::RESPONSE_;
        if (answered && !quiet_) {
            host_.progressToMaximum();
            host_.showOutcome(path(), TransferKind::Write, Outcome::Succeeded);
        }
    }
    if (!answered) return;
    pending_ = false;
    awaited_ = TField::END_FIELD_;
    host_.answerSettled(path());
}

// ---- Connection -----------------------------------------------------------------

void CloudTransport::onOwnerThread(unsigned generation, std::function<void()> f) {
    if (QThread::currentThread() == owner_.thread()) {
        if (generation == generation_) f();
        return;
    }
    QMetaObject::invokeMethod(
        &owner_,
        [this, generation, f = std::move(f)] {
            if (generation == generation_) f();
        },
        Qt::QueuedConnection);
}

void CloudTransport::close() {
    if (!session_) return;
    session_->destroy();
    // Reports of the closed session still queued are dropped; the close
    // itself is reported as a session the relay closed would be.
    ++generation_;
    state_ = TIdStatus::hsDisconnected;
    host_.sessionClosed("Disconnected");
}

void CloudTransport::stateChanged(TIdStatus state, const std::string& text) {
    state_ = state;
    host_.sessionStateChanged(state, text);
}

void CloudTransport::connect(const std::string&) {
    close();
    const std::optional<CloudTarget> target = host_.cloudLogin();
    if (!target) {
        host_.loginCancelled();
        return;
    }

    // The previous session goes with its thread before the next one starts.
    const unsigned generation = ++generation_;
    session_.reset();
    session_ = std::make_unique<CloudSession>();
    session_->Port = 443;
    session_->Host = target->host;
    session_->ID = target->uid;
    session_->UserPsw = target->userPsw;
    session_->RecReceive = [this, generation](std::vector<std::uint8_t> data) {
        onOwnerThread(generation, [this, data = std::move(data)] { receiveFrame(data); });
    };
    session_->ConnState = [this, generation](TIdStatus st, std::string text) {
        onOwnerThread(generation, [this, st, text = std::move(text)] { stateChanged(st, text); });
    };
    session_->OnMessage = [this, generation](std::string text) {
        onOwnerThread(generation, [this, text = std::move(text)] { host_.sessionMessage(text); });
    };
    session_->OnHandshake = [this, generation](bool accepted) {
        onOwnerThread(generation, [this, accepted] { host_.handshakeAnswered(accepted); });
    };
    // Asked during Connect, on this thread, before any credential is sent.
    session_->OnCertificateProblem = [this](const CertificateProblem& p) { return host_.acceptCertificate(p); };
    if (configureSession_) configureSession_(*session_);

    if (session_->connect() == TIdStatus::hsConnected) {
        pending_ = false;
        host_.sessionOpened(target->caption);
    } else {
        host_.sessionFailed();
    }
}

}  // namespace dalv::link
