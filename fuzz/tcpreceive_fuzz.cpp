// Hands messages from the cloud to the device link's answer handler, on two
// open configurations with any node highlighted and any node current. After
// each message, no byte outside the section it names has changed.
//
// Input: the highlighted node, the current node, the state (bit 0: a single
// "Read" of the current section is waiting, bit 1: "Write All" is running),
// then messages, each a 16-bit length (high byte first) and that many bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devicelink/frames.h"
#include "linkfuzz.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQtOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    QuietView view;
    Editor ed(view, nullptr);
    DeviceLink link(ed, view, view, nullptr);
    ed.addConfiguration(newConfiguration());
    ed.addConfiguration(newConfiguration());
    const auto nodes = AllNodes(ed.tree());
    ed.selectNode(PickNode(nodes, data[1]));
    view.highlighted = PickNode(nodes, data[0]);
    // The cloud path with no session: requests go nowhere, the state they
    // leave is what the answers meet.
    link.chooseConnection(kRemoteConnection);
    if (data[2] & 1) link.readSection();
    if (data[2] & 2) link.startWriteAll();

    RecordGuard guard(ed.tree());
    std::size_t pos = 3;
    while (pos + 2 <= size) {
        const std::size_t len = std::min<std::size_t>(std::size_t{data[pos]} << 8 | data[pos + 1], size - pos - 2);
        const std::span<const std::uint8_t> message(data + pos + 2, len);
        pos += 2 + len;
        // A whole header names a section: its section byte without the write mark.
        std::set<std::uint8_t> named;
        if (message.size() >= kFramePayloadAt) named.insert(message[3] & 0x3F);
        guard.Snapshot();
        link.cloudLine().receiveFrame(message);
        guard.Check(named);
    }
    return 0;
}
