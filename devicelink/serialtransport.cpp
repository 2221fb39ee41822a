// The serial path: requests in the serial envelope, and the answers read on
// the calling thread until the exchange is settled.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "configdb/configtree.h"
#include "configdb/sections.h"
#include "configdb/timing.h"
#include "devicelink/frames.h"
#include "devicelink/linesettings.h"
#include "devicelink/transport.h"

namespace dalv::link {
using namespace dalv::configdb;
using namespace dalv::cloud;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kAnswerMax = sizeof(TCMDSend);

// A serial exchange ends at the latest after this many times its normal
// length (ten silent reads), even on a line that never falls quiet.
Clock::time_point exchangeDeadline(int timeoutMs) {
    return Clock::now() +
           std::chrono::milliseconds(timing::kExchangeDeadlineFactor * COUNTER_TIMEOUT_COM * std::max(timeoutMs, 1));
}

// The size of a whole serial answer that begins with `first`: a section's
// record, one event entry, or "#OK" / "#NO". Nothing else has a size the
// tool knows, so nothing else is an answer it can take.
std::optional<std::size_t> answerSize(std::uint8_t first) {
    if (isTransferable(first)) return sectionInfo(TField(first))->size;
    if (first == underlying(TField::EVENTS_)) return 1 + sizeof(TEvents_t);
    if (first == underlying(TField::RESPONSE_)) return 3;
    return std::nullopt;
}

}  // namespace

SerialTransport::SerialTransport(LinkHost& host) : host_(host), portFactory_([] { return createSerialPort(); }) {}

std::chrono::milliseconds SerialTransport::writeAllSilence() const { return timing::kWriteAllSerialSilenceMs; }

void SerialTransport::sendReadRequest(TField f) {
    const std::uint8_t request[2] = {underlying(TField::GETREQUEST_), underlying(f)};
    sendRecord(request, f);
}

void SerialTransport::sendRecord(std::span<const std::uint8_t> record, TField) {
    if (!port_) return;
    const auto bytes = serialEnvelope(record.data(), record.size());
    port_->send(bytes.data(), bytes.size());
}

std::optional<ExchangeResult> SerialTransport::awaitAnswer(TField awaited, std::chrono::milliseconds silence) {
    return readAnswer(awaited, silence);
}

std::optional<ExchangeResult> SerialTransport::awaitAcknowledgement(std::chrono::milliseconds silence, bool listen) {
    if (!listen) return ExchangeResult{Outcome::Timeout};
    return readAcknowledgement(silence);
}

TComError SerialTransport::applyAnswer(std::span<const std::uint8_t> answer, TField awaited, Outcome& fault) {
    const std::uint8_t f = answer[0];
    const auto content = answer.subspan(1);
    if (f == underlying(TField::EVENTS_)) {
        // Entries are stored whenever they come; datetime 0 marks the end of
        // the board's log and is not an entry.
        TEvents_t e{};
        std::memcpy(&e, content.data(), sizeof e);
        if (e.datetime != 0)
            if (TreeNode* root = host_.findSection(host_.currentNode(), TField::BOARD_); root && root->section)
                host_.storeEvent(root, content);
        return TComError::Timeout;
    }
    if (f == underlying(TField::RESPONSE_)) {
        if (isAck(content)) return awaited == TField::RESPONSE_ ? TComError::Ok : TComError::Timeout;
        if (isRefusal(content)) fault = Outcome::Refused;
        return TComError::Timeout;
    }
    TreeNode* node = host_.findSection(host_.currentNode(), TField(f));
    // A section of no configuration here settles nothing.
    if (!node) return TComError::Timeout;
    if (!node->section) return TComError::Error;
    host_.selectTreeNode(node);
    host_.applySection(node, TField(f), content, false);
    return names(f, awaited) ? TComError::Ok : TComError::Timeout;
}

ExchangeResult SerialTransport::readAnswer(TField awaited, std::chrono::milliseconds silence) {
    // A serial answer has no length: it is the run of bytes up to a silence
    // of `silence`. Every answer the tool takes has a fixed size (its first
    // byte says which), so an answer is applied only when it holds exactly
    // that many bytes. A shorter one may be the first part of an answer the
    // board paused in; the bytes that follow before the exchange gives up
    // complete it.
    const int timeoutMs = static_cast<int>(silence.count());
    Outcome fault = Outcome::Timeout;
    const auto deadline = exchangeDeadline(timeoutMs);
    std::vector<std::uint8_t> answer;
    answer.reserve(kAnswerMax);
    bool fresh = false;       // bytes came since the last silence
    bool discarding = false;  // the bytes up to the next silence are no answer
    int empty = 0;
    while (empty < COUNTER_TIMEOUT_COM) {
        if (!port_) return {fault};
        if (Clock::now() >= deadline) return {Outcome::NeverQuiet};
        // In fast pacing the awaited answer, once it holds its full size, is
        // ended by a short quiet instead of the whole silence. A byte that
        // comes within it makes the answer over-long, as it would at the
        // silence.
        const bool awaitedWhole = pacing_ == Pacing::Fast && !discarding && !answer.empty() &&
                                  names(answer[0], awaited) && answer.size() == *answerSize(answer[0]);
        const int waitMs = awaitedWhole ? static_cast<int>(timing::kFastAnswerQuietMs.count()) : timeoutMs;
        std::uint8_t byte = 0;
        if (port_->receive(&byte, 1, waitMs) <= 0) {
            if (!fresh) {
                ++empty;
                continue;
            }
            fresh = false;
            if (discarding) {
                discarding = false;
                answer.clear();
                host_.progressToMaximum();
                continue;
            }
            if (answer.size() < *answerSize(answer[0])) continue;  // its rest may still come
            const TComError effect = applyAnswer(answer, awaited, fault);
            answer.clear();
            if (effect == TComError::Ok) return {Outcome::Succeeded};
            if (effect == TComError::Error) return {fault};
            host_.progressToMaximum();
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
            port_->flush();
            continue;
        }
        if (answer.size() > *size) {
            // Over-long: not applied, and the exchange fails. The rest of it
            // is read away so that it is not taken for the next answer.
            std::size_t bytes = answer.size();
            while (Clock::now() < deadline && port_->receive(&byte, 1, timeoutMs) > 0) ++bytes;
            return {Outcome::WrongAnswer, bytes};
        }
    }
    // A part of an answer that never became whole.
    if (!answer.empty() && fault == Outcome::Timeout && isTransferable(answer[0]))
        return {Outcome::WrongAnswer, answer.size()};
    return {fault};
}

ExchangeResult SerialTransport::readAcknowledgement(std::chrono::milliseconds silence) {
    // Every read counts as one of the tries, whether it returned nothing or
    // something other than "#OK".
    const int timeoutMs = static_cast<int>(silence.count());
    Outcome fault = Outcome::Timeout;
    const auto deadline = exchangeDeadline(timeoutMs);
    for (int i = 0; i < COUNTER_TIMEOUT_COM; ++i) {
        if (!port_) return {fault};
        if (Clock::now() >= deadline) return {Outcome::NeverQuiet};
        std::uint8_t buf[3] = {0, 0, 0};
        const int n = port_->receive(buf, 3, timeoutMs);
        if (n != 3 || buf[0] != underlying(TField::RESPONSE_)) continue;
        const auto content = std::span(buf).subspan(1);
        if (isAck(content)) return {Outcome::Succeeded};
        if (isRefusal(content)) fault = Outcome::Refused;
    }
    return {fault};
}

void SerialTransport::connect(const std::string& name) {
    port_.reset();
    host_.lineOpening();
    port_ = portFactory_();
    portError_.clear();
    if (!port_->connect(name)) {
        // The port stays closed and the first exchange times out; say why
        // now, since a refused open is the usual first problem.
        portError_ = port_->lastError();
        host_.portFailed(portError_);
    }
    port_->configure(kBoardLine);
    port_->setReceiveBufferSize(kReceiveQueueBytes);
    host_.lineOpened();
}

}  // namespace dalv::link
