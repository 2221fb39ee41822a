// Plays a board's serial answers to the device link's answer reader, on two
// open configurations with any node current. After each exchange, no byte
// outside the sections its reads named has changed.
//
// Input: the current node (its byte also picks the answer awaited: a section
// of the read order, or RESPONSE_ for a write), then the line's events, each a 16-bit length
// (high byte first) and that many bytes arriving together; length 0 is a
// silence that ends a read. The port reads as the real one does: it gathers
// arrivals up to the reader's maximum, bytes beyond it stay for the next
// read, and a silence or the end of the input ends a read. Once the input is
// spent every read returns nothing at once, so the reader's timeouts cost
// no time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "linkfuzz.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

class InputPort final : public SerialLine {
public:
    explicit InputPort(std::span<const std::uint8_t> line) : line_(line) {}

    bool connect(const std::string&) override { return true; }
    void configure(const SerialLineSettings&) override {}
    void setReceiveBufferSize(int) override {}
    void send(const std::uint8_t*, std::size_t) override {}
    void flush() override {}
    bool isOpen() const override { return true; }
    std::string lastError() const override { return {}; }

    int receive(std::uint8_t* buffer, int max, int) override {
        int count = 0;
        while (count < max) {
            if (leftover_.empty() && !nextArrival()) break;
            const int take = std::min<int>(max - count, static_cast<int>(leftover_.size()));
            std::copy_n(leftover_.begin(), take, buffer + count);
            leftover_.erase(leftover_.begin(), leftover_.begin() + take);
            count += take;
        }
        // An answer begins after a silence, or where the reader began.
        if (count > 0 && fresh_) {
            named.insert(buffer[0]);
            eventAnswers += names(buffer[0], TField::EVENTS_);
        }
        fresh_ = count == 0;
        return count;
    }

    bool Spent() const { return leftover_.empty() && line_.size() < 2; }
    // A new exchange starts reading here.
    void StartExchange() {
        named.clear();
        eventAnswers = 0;
        fresh_ = true;
    }

    // The first byte of every answer the reader began (after a silence,
    // or where the exchange began).
    std::set<std::uint8_t> named;
    // Answers that began with EVENTS_: an exchange stores every entry that
    // comes while it waits.
    std::size_t eventAnswers = 0;

private:
    // Takes the next arrival into leftover_; false on a silence or at the end.
    bool nextArrival() {
        if (line_.size() < 2) return false;
        const std::size_t len = std::min<std::size_t>(std::size_t{line_[0]} << 8 | line_[1], line_.size() - 2);
        const auto bytes = line_.subspan(2, len);
        line_ = line_.subspan(2 + len);
        leftover_.assign(bytes.begin(), bytes.end());
        return !bytes.empty();
    }

    std::span<const std::uint8_t> line_;
    std::deque<std::uint8_t> leftover_;
    bool fresh_ = true;
};

TField PickAwaited(std::uint8_t b) {
    constexpr std::size_t kOrder = 27;  // GET_FIELD up to END_FIELD_
    return b % (kOrder + 1) == kOrder ? TField::RESPONSE_ : GET_FIELD[b % (kOrder + 1)];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQtOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    QuietView view;
    Editor ed(view, nullptr);
    DeviceLink link(ed, view, view, nullptr);
    ed.addConfiguration(newConfiguration());
    ed.addConfiguration(newConfiguration());
    ed.selectNode(PickNode(AllNodes(ed.tree()), data[0]));

    InputPort* port = nullptr;
    link.setPortFactory([&] {
        auto p = std::make_unique<InputPort>(std::span(data + 1, size - 1));
        port = p.get();
        return p;
    });
    link.chooseConnection("ttyFUZZ");
    link.connectChosen();
    if (port != link.serialPort()) std::abort();

    RecordGuard guard(ed.tree());
    while (!port->Spent()) {
        port->StartExchange();
        guard.Snapshot();
        (void)link.serialLine().readAnswer(PickAwaited(data[0]), timing::kExchangeSilenceMs);
        guard.Check(port->named, port->eventAnswers);
    }
    return 0;
}
