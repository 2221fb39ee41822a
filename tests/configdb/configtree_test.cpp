#include "configdb/configtree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configdb/sections.h"

namespace {

TEST(ConfigTree, AttachingStampsEverySectionAndBuildsTheNodes) {
    TConfigTree tree;
    TVlist vlist;
    auto rec = NewConfiguration();
    std::memset(&rec->Events, 0x33, sizeof rec->Events);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rec.get());
    TTreeNode* top = tree.NewTreeListView(std::move(rec), vlist);

    EXPECT_EQ(vlist.CurrentNode, top);
    EXPECT_EQ(bytes[0], BOARD_);
    EXPECT_EQ(bytes[1163], INPUT_ARM_);
    EXPECT_EQ(bytes[3358], ADEMCO_EVENTS_);
    EXPECT_EQ(bytes[3649], 0x33) << "the event log's Field byte is not stamped";

    // Depth-first order: captions, images and tags of every node.
    struct Expect {
        const char* caption;
        int image;
        TField tag;
    };
    const std::string board = static_cast<TDataRec*>(top->data)->Name.text();
    const Expect order[] = {
        {board.c_str(), 0, BOARD_},
        {"System Configuration", 14, CONFIGURATION_},
        {"SYSTEM", 1, SYSTEM_},
        {"NETWORK", 2, NETWORK_},
        {"USERS", 3, END_FIELD_},
        {"User #1", 4, USER1_},
        {"User #2", 4, USER2_},
        {"User #3", 4, USER3_},
        {"User #4", 4, USER4_},
        {"INPUTS", 5, END_FIELD_},
        {"Input #1", 6, INPUT1_},
        {"Input #2", 6, INPUT2_},
        {"Input #3", 6, INPUT3_},
        {"Input #4", 6, INPUT4_},
        {"Input #5", 6, INPUT_ARM_},
        {"OUTPUTS", 7, END_FIELD_},
        {"Output #1", 8, OUTPUT1_},
        {"Output #2", 8, OUTPUT2_},
        {"Output #3", 8, OUTPUT3_},
        {"Output #4", 8, OUTPUT4_},
        {"IPCAMERA", 9, END_FIELD_},
        {"IPCamera #1", 10, IPCAMERA1_},
        {"IPCamera #2", 10, IPCAMERA2_},
        {"IPCamera #3", 10, IPCAMERA3_},
        {"IPCamera #4", 10, IPCAMERA4_},
        {"IPCamera #5", 10, IPCAMERA5_},
        {"IPCamera #6", 10, IPCAMERA6_},
        {"IPCamera #7", 10, IPCAMERA7_},
        {"IPCamera #8", 10, IPCAMERA8_},
        {"ADEMCO", 11, END_FIELD_},
        {"CID PARAMETERS #1", 12, ADEMCO1_},
        {"CID PARAMETERS #2", 12, ADEMCO2_},
        {"CID/SIA EVENTS", 13, ADEMCO_EVENTS_},
    };
    TTreeNode* n = top;
    for (const auto& e : order) {
        ASSERT_NE(n, nullptr) << e.caption;
        EXPECT_EQ(n->caption, e.caption);
        EXPECT_EQ(n->imageIndex, e.image) << e.caption;
        EXPECT_EQ(GetFieldFromNode(n), e.tag) << e.caption;
        n = tree.Next(n);
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(GetNodeFromField(tree, top, NETWORK_)->parent->caption, "SYSTEM");
}

TEST(ConfigTree, LookupStaysInsideTheConfigurationOfTheStartNode) {
    TConfigTree tree;
    TVlist vlist;
    TTreeNode* first = tree.NewTreeListView(NewConfiguration(), vlist);
    auto second = NewConfiguration();
    second->Sys.Name.assignKeep("SECOND");
    TTreeNode* top2 = tree.NewTreeListView(std::move(second), vlist);

    TTreeNode* cam = GetNodeFromField(tree, top2, IPCAMERA5_);
    for (TTreeNode* start : {top2, cam, GetNodeFromField(tree, top2, ADEMCO_EVENTS_), cam->parent}) {
        TTreeNode* sys = GetNodeFromField(tree, start, SYSTEM_);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(sys->caption, "SECOND");
    }
    EXPECT_EQ(GetNodeFromField(tree, cam, BOARD_), top2);
    EXPECT_EQ(GetNodeFromField(tree, GetNodeFromField(tree, first, USER2_), BOARD_), first);
    EXPECT_EQ(GetNodeFromField(tree, top2, USERS_), nullptr) << "group tags are carried by no node";
    EXPECT_EQ(GetNodeFromField(tree, nullptr, SYSTEM_), nullptr);

    vlist.CurrentNode = cam;
    EXPECT_EQ(GetNameItemFromNode(tree, vlist, SYSTEM_), "SECOND");
    EXPECT_EQ(GetNameItemFromNode(tree, vlist, OUTPUT2_), "Output #2");
    EXPECT_EQ(GetNameItemFromNode(tree, vlist, EVENTS_), "unknown !!");
    EXPECT_EQ(GetFieldFromNode(nullptr), END_FIELD_);

    tree.Remove(first);
    EXPECT_EQ(tree.First(), top2);
    EXPECT_EQ(tree.Previous(top2), nullptr);
}

}  // namespace
