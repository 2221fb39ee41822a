/*
 * Tests ConfigTree. Attaching a configuration writes each section's tag into the record, and
 * builds one node per section plus the group nodes, in a fixed depth-first order. Field lookups by
 * nodeOfField and nameItemOfNode stay inside the configuration of the node they start from.
 * Removing a configuration relinks first and previous.
 */
#include "configdb/configtree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configdb/sections.h"

using namespace dalv::configdb;

namespace {

TEST(ConfigTree, AttachingStampsEverySectionAndBuildsTheNodes) {
    ConfigTree tree;
    TVlist vlist;
    auto rec = newConfiguration();
    // The event log is filled with 0x33 so the check at byte 3649 can show that its Field byte is
    // left alone while the others are stamped.
    std::memset(&rec->Events, 0x33, sizeof rec->Events);
    // Taken before the move: moving the owning pointer leaves the record where it is, so this
    // pointer still reads the record the tree now holds.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rec.get());
    TreeNode* top = tree.addConfiguration(std::move(rec), vlist);

    EXPECT_EQ(vlist.CurrentNode, top);
    EXPECT_EQ(bytes[0], underlying(TField::BOARD_));
    EXPECT_EQ(bytes[1163], underlying(TField::INPUT_ARM_));
    EXPECT_EQ(bytes[3358], underlying(TField::ADEMCO_EVENTS_));
    EXPECT_EQ(bytes[3649], 0x33) << "the event log's Field byte is not stamped";

    // Depth-first order: captions, pictures and tags of every node.
    using P = TreePicture;
    struct Expect {
        const char* caption;
        TreePicture picture;
        TField tag;
    };
    // The top node's caption is the board Name the record carries.
    const std::string board = top->section.config->Name.text();
    const Expect order[] = {
        {board.c_str(), P::Board, TField::BOARD_},
        {"System Configuration", P::Configuration, TField::CONFIGURATION_},
        {"SYSTEM", P::System, TField::SYSTEM_},
        {"NETWORK", P::Network, TField::NETWORK_},
        {"USERS", P::Users, TField::END_FIELD_},
        {"User #1", P::User, TField::USER1_},
        {"User #2", P::User, TField::USER2_},
        {"User #3", P::User, TField::USER3_},
        {"User #4", P::User, TField::USER4_},
        {"INPUTS", P::Inputs, TField::END_FIELD_},
        {"Input #1", P::Input, TField::INPUT1_},
        {"Input #2", P::Input, TField::INPUT2_},
        {"Input #3", P::Input, TField::INPUT3_},
        {"Input #4", P::Input, TField::INPUT4_},
        {"Input #5", P::Input, TField::INPUT_ARM_},
        {"OUTPUTS", P::Outputs, TField::END_FIELD_},
        {"Output #1", P::Output, TField::OUTPUT1_},
        {"Output #2", P::Output, TField::OUTPUT2_},
        {"Output #3", P::Output, TField::OUTPUT3_},
        {"Output #4", P::Output, TField::OUTPUT4_},
        {"IPCAMERA", P::Cameras, TField::END_FIELD_},
        {"IPCamera #1", P::Camera, TField::IPCAMERA1_},
        {"IPCamera #2", P::Camera, TField::IPCAMERA2_},
        {"IPCamera #3", P::Camera, TField::IPCAMERA3_},
        {"IPCamera #4", P::Camera, TField::IPCAMERA4_},
        {"IPCamera #5", P::Camera, TField::IPCAMERA5_},
        {"IPCamera #6", P::Camera, TField::IPCAMERA6_},
        {"IPCamera #7", P::Camera, TField::IPCAMERA7_},
        {"IPCamera #8", P::Camera, TField::IPCAMERA8_},
        {"ADEMCO", P::Receivers, TField::END_FIELD_},
        {"CID PARAMETERS #1", P::Receiver, TField::ADEMCO1_},
        {"CID PARAMETERS #2", P::Receiver, TField::ADEMCO2_},
        {"CID/SIA EVENTS", P::EventLines, TField::ADEMCO_EVENTS_},
    };
    // tree.next walks depth-first across the whole tree; group nodes carry END_FIELD_, section
    // nodes their own tag.
    TreeNode* n = top;
    for (const auto& e : order) {
        ASSERT_NE(n, nullptr) << e.caption;
        EXPECT_EQ(n->caption, e.caption);
        EXPECT_EQ(n->picture, e.picture) << e.caption;
        EXPECT_EQ(fieldOfNode(n), e.tag) << e.caption;
        n = tree.next(n);
    }
    // Nothing follows the last node: the tree holds exactly these nodes.
    EXPECT_EQ(n, nullptr);
    // NETWORK sits under the SYSTEM node, not directly under the board.
    EXPECT_EQ(nodeOfField(tree, top, TField::NETWORK_)->parent->caption, "SYSTEM");
}

TEST(ConfigTree, LookupStaysInsideTheConfigurationOfTheStartNode) {
    ConfigTree tree;
    TVlist vlist;
    TreeNode* first = tree.addConfiguration(newConfiguration(), vlist);
    auto second = newConfiguration();
    // The SYSTEM node's caption comes from Sys.Name, which tells the two configurations apart.
    second->Sys.Name.assignKeep("SECOND");
    TreeNode* top2 = tree.addConfiguration(std::move(second), vlist);

    TreeNode* cam = nodeOfField(tree, top2, TField::IPCAMERA5_);
    // From the top node, a camera node, the events node and the camera group node, SYSTEM resolves
    // inside the second configuration only.
    for (TreeNode* start : {top2, cam, nodeOfField(tree, top2, TField::ADEMCO_EVENTS_), cam->parent}) {
        TreeNode* sys = nodeOfField(tree, start, TField::SYSTEM_);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(sys->caption, "SECOND");
    }
    EXPECT_EQ(nodeOfField(tree, cam, TField::BOARD_), top2);
    EXPECT_EQ(nodeOfField(tree, nodeOfField(tree, first, TField::USER2_), TField::BOARD_), first);
    // USERS_ names a group, but the group node is tagged END_FIELD_, so the lookup finds nothing.
    EXPECT_EQ(nodeOfField(tree, top2, TField::USERS_), nullptr) << "group tags are carried by no node";
    EXPECT_EQ(nodeOfField(tree, nullptr, TField::SYSTEM_), nullptr);

    // nameItemOfNode takes its configuration from vlist.CurrentNode; a field with no node gives
    // "unknown !!".
    vlist.CurrentNode = cam;
    EXPECT_EQ(nameItemOfNode(tree, vlist, TField::SYSTEM_), "SECOND");
    EXPECT_EQ(nameItemOfNode(tree, vlist, TField::OUTPUT2_), "Output #2");
    EXPECT_EQ(nameItemOfNode(tree, vlist, TField::EVENTS_), "unknown !!");
    EXPECT_EQ(fieldOfNode(nullptr), TField::END_FIELD_);

    // After the first configuration is removed, the second becomes the first node and has nothing
    // before it.
    tree.remove(first);
    EXPECT_EQ(tree.first(), top2);
    EXPECT_EQ(tree.previous(top2), nullptr);
}

}  // namespace
