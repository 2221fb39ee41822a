/*
 * Tests the helpers that read and write the cloud login (user, password, UID and cloud name) in
 * the configuration that holds the current tree node. The fixture opens two configurations so each
 * test can show that only the one containing the current node is touched. Values go in through
 * assignKeep and are checked both as the stored bytes and as the text read back.
 */
#include "cloud/cloudlogin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace dalv::configdb;
using namespace dalv::cloud;

namespace {

// Two open configurations; the current node lies inside the second.
struct TwoConfigurations {
    ConfigTree tree;
    TVlist vlist;
    TDataRec* first;
    TDataRec* second;
    TreeNode* current;  // OUTPUT1 of the second

    // The first configuration gets only a user and the second holds every value; the current node
    // is the second's OUTPUT1 field node, so each helper must find the second's records from that
    // node.
    TwoConfigurations() {
        first = tree.addConfiguration(newConfiguration(), vlist)->section.config;
        TreeNode* top = tree.addConfiguration(newConfiguration(), vlist);
        second = top->section.config;
        current = nodeOfField(tree, top, TField::OUTPUT1_);
        first->Net.USER.assignKeep("first-user");
        second->Net.USER.assignKeep("second-user");
        second->Net.PASSWORD.assignKeep("pw");
        second->Net.UID.assignKeep(std::string(32, 'U'));
        second->Sys.Cloud.assignKeep("relay.example:443");
    }
};

TEST(CloudLogin, ReadsTheValuesOfTheCurrentConfiguration) {
    TwoConfigurations c;
    ASSERT_NE(c.current, nullptr);
    // Every value comes from the second configuration, and cloudUserPsw joins user and password
    // with a colon.
    const CloudLogin l = readCloudLogin(c.tree, c.current);
    EXPECT_EQ(l.User, "second-user");
    EXPECT_EQ(l.Password, "pw");
    EXPECT_EQ(l.UID, std::string(32, 'U'));
    EXPECT_EQ(l.Cloud, "relay.example:443");
    EXPECT_EQ(cloudUserPsw(c.tree, c.current), "second-user:pw");

    // No current node: nothing to read.
    const CloudLogin none = readCloudLogin(c.tree, nullptr);
    EXPECT_EQ(none.User + none.Password + none.UID + none.Cloud, "");
    EXPECT_EQ(cloudUserPsw(c.tree, nullptr), "");
    EXPECT_EQ(readLoginItem(c.tree, c.current, static_cast<t_ItemPDataRec>(3)), "");
}

TEST(CloudLogin, StoresTrimmedAndCutKeepingTheBytesBehind) {
    TwoConfigurations c;
    struct Case {
        t_ItemPDataRec item;
        std::string value;
        std::string stored;  // as the code page holds it
    };
    // Values are trimmed of blanks, tabs and line ends, stored one byte per character (the UTF-8
    // pair C3 A4 becomes the single byte E4) and cut to 33 bytes; reading converts back to UTF-8.
    const Case cases[] = {
        {t_ItemPDataRec::ITEM_USER, " \t bob \r\n", "bob"},
        {t_ItemPDataRec::ITEM_PASSWORD, "p\xC3\xA4sswort", "p\xE4sswort"},  // one byte per character
        {t_ItemPDataRec::ITEM_UID, std::string(40, 'x') + "  ", std::string(33, 'x')},
    };
    for (const auto& k : cases) {
        storeLoginItem(c.tree, c.current, k.item, k.value);
        const FixedString<33>& f = k.item == t_ItemPDataRec::ITEM_USER       ? c.second->Net.USER
                                   : k.item == t_ItemPDataRec::ITEM_PASSWORD ? c.second->Net.PASSWORD
                                                                             : c.second->Net.UID;
        EXPECT_EQ(std::string(f.bytes()), k.stored) << k.value;
    }
    EXPECT_EQ(readLoginItem(c.tree, c.current, t_ItemPDataRec::ITEM_PASSWORD), "p\xC3\xA4sswort");
    EXPECT_EQ(c.first->Net.USER.text(), "first-user") << "only the current configuration changes";

    // A shorter value leaves the bytes behind it.
    storeLoginItem(c.tree, c.current, t_ItemPDataRec::ITEM_USER, "abcdefgh");
    storeLoginItem(c.tree, c.current, t_ItemPDataRec::ITEM_USER, "xy");
    EXPECT_EQ(c.second->Net.USER.Len, 2);
    // Len drops to 2, but the six bytes after it still hold what the longer value wrote.
    EXPECT_EQ(std::string(c.second->Net.USER.Data, 8), "xycdefgh");

    // The two leading blanks are trimmed and the 70 characters are cut to 65.
    storeCloudName(c.tree, c.current, "  " + std::string(70, 'c'));
    EXPECT_EQ(c.second->Sys.Cloud.text(), std::string(65, 'c'));
    EXPECT_EQ(readCloudName(c.tree, c.current), std::string(65, 'c'));
}

TEST(CloudLogin, NeedsTheBoardAndSystemRecords) {
    TwoConfigurations c;
    // The top record no longer tagged as a board.
    c.second->Field = TField::SYSTEM_;
    // Login items are read and written only while the top record is tagged BOARD_.
    EXPECT_EQ(readLoginItem(c.tree, c.current, t_ItemPDataRec::ITEM_USER), "");
    storeLoginItem(c.tree, c.current, t_ItemPDataRec::ITEM_USER, "changed");
    EXPECT_EQ(c.second->Net.USER.text(), "second-user");
    // Restoring the tag leaves the missing SYSTEM section as the only fault in the next check.
    c.second->Field = TField::BOARD_;

    // No SYSTEM section to be found.
    c.second->Sys.Field = TField::NETWORK_;
    // The cloud name is reached only through a section tagged SYSTEM_.
    EXPECT_EQ(readCloudName(c.tree, c.current), "");
    storeCloudName(c.tree, c.current, "other:443");
    EXPECT_EQ(c.second->Sys.Cloud.text(), "relay.example:443");

    // Without a current node nothing is written anywhere.
    const TDataRec first = *c.first, second = *c.second;
    storeLoginItem(c.tree, nullptr, t_ItemPDataRec::ITEM_USER, "changed");
    storeCloudName(c.tree, nullptr, "changed");
    // Comparing whole records byte for byte shows that neither configuration changed.
    EXPECT_EQ(std::memcmp(&first, c.first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(&second, c.second, sizeof second), 0);
}

// Users and passwords need 1 to 32 characters and the UID exactly 32, counted as UTF-8 characters
// rather than bytes and without trimming: 31 u plus C3 A9 is 33 bytes but 32 characters.
TEST(CloudLogin, ValidationCountsCharactersAsTyped) {
    const std::string uid(32, 'u');
    struct Case {
        std::string user, password, uid;
        bool ok;
    };
    const Case cases[] = {
        {"a", "b", uid, true},
        {std::string(32, 'a'), std::string(32, 'b'), uid, true},
        {"", "b", uid, false},
        {"a", "", uid, false},
        {std::string(33, 'a'), "b", uid, false},
        {"a", std::string(33, 'b'), uid, false},
        {"a", "b", std::string(31, 'u'), false},
        {"a", "b", std::string(33, 'u'), false},
        {" " + std::string(31, 'a') + " ", "b", uid, false},  // blanks count
        {"a", "b", std::string(30, 'u') + "  ", true},        // any characters
        {"a", "b", std::string(31, 'u') + "\xC3\xA9", true},  // characters, not bytes
    };
    for (const auto& k : cases)
        EXPECT_EQ(validateLogin(k.user, k.password, k.uid), k.ok)
            << "user \"" << k.user << "\" password \"" << k.password << "\" uid \"" << k.uid << "\"";
}

TEST(CloudLogin, WriteBackTrimsAndWritesTheCloudOnlyWhenAsked) {
    // Every field is typed with surrounding blanks, so each stored value shows the trim.
    TwoConfigurations c;
    const CloudLogin typed{"  new-user ", " secret ", " " + std::string(32, 'K') + " ", " other.example:443 "};
    // With false the cloud name keeps its old value and only the three login items are written.
    writeBackCloudLogin(c.tree, c.current, typed, false);
    EXPECT_EQ(c.second->Net.USER.text(), "new-user");
    EXPECT_EQ(c.second->Net.PASSWORD.text(), "secret");
    EXPECT_EQ(c.second->Net.UID.text(), std::string(32, 'K'));
    EXPECT_EQ(c.second->Sys.Cloud.text(), "relay.example:443");
    EXPECT_EQ(cloudUserPsw(c.tree, c.current), "new-user:secret");

    writeBackCloudLogin(c.tree, c.current, typed, true);
    EXPECT_EQ(c.second->Sys.Cloud.text(), "other.example:443");
}

// The host is the trimmed name minus its last four characters, trimmed again: "host:8443" keeps
// "host:", " host  :443" becomes "host", and a name of four characters or fewer gives the empty
// string.
TEST(CloudLogin, SessionHostDropsThePortSuffix) {
    const std::pair<std::string, std::string> cases[] = {
        {"cloud.dalv-54.example:443", "cloud.dalv-54.example"},
        {"host:8443", "host:"},  // the suffix is not parsed
        {" host  :443", "host"},
        {"h\xC3\xA9.x:443", "h\xC3\xA9.x"},
        {"abcd", ""},
        {"abc", ""},
        {"", ""},
    };
    for (const auto& [cloud, host] : cases) EXPECT_EQ(cloudHostFromName(cloud), host) << cloud;
}

}  // namespace
