// Writes the seed inputs of the cloud and device-link fuzz targets from
// real data: the factory configuration's sections, device frames as the
// board sends them, the relay's unmasked WebSocket frames and our own
// masked ones, base64 messages. Not run by the tests; run it after a
// change of an input layout:
//
//   build/fuzz/fuzz/make_seeds fuzz/seeds
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloud/wsframe.h"
#include "configdb/base64.h"
#include "configdb/configtree.h"
#include "configdb/sections.h"
#include "devicelink/frames.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

using toBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

fs::path g_root;

void write(const std::string& target, const std::string& name, const toBytes& b) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

toBytes cat(std::initializer_list<toBytes> parts) {
    toBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

toBytes bytesOf(const std::string& s) { return toBytes(s.begin(), s.end()); }

// A 16-bit length, high byte first, then the bytes.
toBytes counted(const toBytes& b) {
    return cat({{static_cast<std::uint8_t>(b.size() >> 8), static_cast<std::uint8_t>(b.size())}, b});
}

// The factory configuration with names of its own, stamped.
TDataRec board() {
    auto rec = newConfiguration();
    stampFields(*rec);
    rec->Outputs[0].Name.assignClear("Garage door");
    rec->IPCam[2].Name.assignClear("Yard camera");
    rec->Config.Name.assignClear("Shop");
    return *rec;
}

// A section as the board answers it on the serial line: its record.
toBytes section(const TDataRec& rec, TField f) {
    const std::uint8_t* p = sectionPtr(rec, f);
    return toBytes(p, p + sectionInfo(f)->size);
}

// The same answer as a device frame from the cloud.
toBytes frameOf(const toBytes& answer) { return buildDeviceFrame(answer.data() + 1, answer.size() - 1, answer[0], 0); }

toBytes eventAnswer(std::uint16_t idx, std::int32_t datetime) {
    TEvents_t e{};
    e.Types = t_EvType(1);
    e.Objs = t_EvObj(2);
    e.datetime = datetime;
    e.ObjNum = 3;
    e.idx = idx;
    toBytes out(1 + sizeof e);
    out[0] = underlying(TField::EVENTS_);
    std::memcpy(out.data() + 1, &e, sizeof e);
    return out;
}

// An unmasked frame as the relay sends it (7- or 16-bit length).
toBytes serverFrame(std::uint8_t head, const toBytes& payload) {
    toBytes f{head};
    if (payload.size() <= 125) {
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
        f.push_back(126);
        f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        f.push_back(static_cast<std::uint8_t>(payload.size()));
    }
    return cat({f, payload});
}

// A frame of ours, masked.
toBytes clientFrame(TCode type, const toBytes& payload) {
    Twsc ws;
    ws.datain = payload;
    ws.len = static_cast<std::int32_t>(payload.size());
    ws.TypeCode = type;
    wsEncode(ws);
    return ws.dataout;
}

toBytes b64(const toBytes& b) { return bytesOf(base64Encode(b)); }

// Display index of the node of section `f` in configuration `config` of a
// tree of two new configurations, as the link targets build it.
std::uint8_t nodeIndex(int config, TField f) {
    ConfigTree tree;
    TVlist vlist;
    TreeNode* tops[2] = {tree.addConfiguration(newConfiguration(), vlist),
                         tree.addConfiguration(newConfiguration(), vlist)};
    const TreeNode* want = nodeOfField(tree, tops[config], f);
    std::uint8_t i = 0;
    for (TreeNode* n = tree.first(); n != want; n = tree.next(n)) ++i;
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds SEEDS-FOLDER\n");
        return 2;
    }
    g_root = argv[1];
    const TDataRec rec = board();
    const toBytes output1 = section(rec, TField::OUTPUT1_);
    const toBytes camera3 = section(rec, TField::IPCAMERA3_);
    const toBytes cidEvents = section(rec, TField::ADEMCO_EVENTS_);
    const toBytes ok = {underlying(TField::RESPONSE_), 'O', 'K'};
    // A device frame of 255 data bytes (263 in all), the longest the board
    // sends, as the payload of text messages.
    const toBytes whole = buildDeviceFrame(cidEvents.data() + 1, 255, underlying(TField::ADEMCO_EVENTS_), 0);

    // b64_fuzz: the text.
    write("b64_fuzz", "message", b64(whole));
    write("b64_fuzz", "pad_one", bytesOf("R2FyYWdlIGRvb3I="));
    write("b64_fuzz", "pad_two", bytesOf("U2hvcA=="));
    write("b64_fuzz", "leftover_bits", bytesOf("U2hvcB=="));

    // wsstream_fuzz: control byte, chunk sizes, the stream.
    const toBytes binary7 = serverFrame(0x82, frameOf(ok));
    const toBytes binary16 = serverFrame(0x82, frameOf(camera3));
    const toBytes piece1 = serverFrame(0x81, b64(toBytes(whole.begin(), whole.begin() + 130)));
    const toBytes piece2 = serverFrame(0x81, b64(toBytes(whole.begin() + 130, whole.end())));
    const toBytes ping = serverFrame(0x89, bytesOf("hb"));
    const toBytes close = serverFrame(0x88, {0x03, 0xE8});
    write("wsstream_fuzz", "binary", cat({{0x00}, binary7, ping, binary16}));
    write("wsstream_fuzz", "binary_chunked", cat({{0x03, 0, 6, 40}, binary16, binary7}));
    write("wsstream_fuzz", "text_pieces", cat({{0x02, 9, 99}, piece1, piece2, close}));
    write("wsstream_fuzz", "text_whole", cat({{0x01, 200}, serverFrame(0x81, b64(whole)), ping}));
    write("wsstream_fuzz", "too_large", cat({{0x80}, binary7, binary16}));
    write("wsstream_fuzz", "ours_masked",
          cat({{0x00}, clientFrame(TCode::BinaryFrame, frameOf(output1)), toBytes(CWBCLOSE.begin(), CWBCLOSE.end())}));

    // tcpreceive_fuzz: highlighted node, current node, state, then counted
    // messages.
    const std::uint8_t out1 = nodeIndex(0, TField::OUTPUT1_);
    const std::uint8_t cam3 = nodeIndex(0, TField::IPCAMERA3_);
    const std::uint8_t top2 = nodeIndex(1, TField::BOARD_);
    write("tcpreceive_fuzz", "section", cat({{out1, out1, 0x01}, counted(frameOf(output1))}));
    write("tcpreceive_fuzz", "sections",
          cat({{cam3, top2, 0x02}, counted(frameOf(camera3)), counted(frameOf(cidEvents))}));
    write("tcpreceive_fuzz", "events",
          cat({{out1, top2, 0x00},
               counted(frameOf(eventAnswer(5, 1700000000))),
               counted(frameOf(eventAnswer(1024, 1700000001)))}));
    write("tcpreceive_fuzz", "response", cat({{out1, out1, 0x01}, counted(frameOf(ok))}));

    // recvandset_fuzz: current node, then counted arrivals (0: a silence).
    const std::uint8_t conf = nodeIndex(0, TField::CONFIGURATION_);
    const toBytes silence = {0, 0};
    write("recvandset_fuzz", "configuration", cat({{conf}, counted(section(rec, TField::CONFIGURATION_)), silence}));
    write("recvandset_fuzz", "ok", cat({{out1}, counted(ok), silence}));
    write("recvandset_fuzz", "events",
          cat({{top2}, counted(eventAnswer(7, 1700000000)), silence, counted(eventAnswer(8, 0)), silence}));
    write("recvandset_fuzz", "split_camera",
          cat({{cam3},
               counted(toBytes(camera3.begin(), camera3.begin() + 100)),
               counted(toBytes(camera3.begin() + 100, camera3.end())),
               silence,
               counted(ok)}));
    return 0;
}
