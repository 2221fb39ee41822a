/*
 * Tells which section Field bytes travel to and from the board, and reads a RESPONSE_ answer's
 * content as an acknowledgement or a refusal by its first two bytes.
 */
#include "devicelink/transport.h"

#include "configdb/sections.h"

namespace dalv::link {
using namespace dalv::configdb;
using namespace dalv::cloud;

bool isTransferable(std::uint8_t f) {
    // Short-circuiting keeps sectionInfo from seeing any value above ADEMCO_EVENTS_; the board
    // page is excluded even though it has section info.
    return f != underlying(TField::BOARD_) && f <= underlying(TField::ADEMCO_EVENTS_) && sectionInfo(TField(f));
}

bool isAck(std::span<const std::uint8_t> content) {
    // Content under two bytes is neither acknowledgement nor refusal; any bytes after the first
    // two are ignored.
    return content.size() >= 2 && content[0] == 'O' && content[1] == 'K';
}

bool isRefusal(std::span<const std::uint8_t> content) {
    return content.size() >= 2 && content[0] == 'N' && content[1] == 'O';
}

}  // namespace dalv::link
