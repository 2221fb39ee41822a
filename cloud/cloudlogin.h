// The cloud login: user name, password and board UID live in the NETWORK
// section of the open configuration, the relay's host in its SYSTEM section.
// The login dialog reads them from there and writes them back, so a login
// typed once is saved with the configuration and sent to the board with it.
#pragma once

#include <cstdint>
#include <string>

#include "configdb/configtree.h"

namespace dalv::cloud {

// Which network value.
enum class t_ItemPDataRec : std::uint8_t {
    ITEM_UID = 0,
    ITEM_USER = 1,
    ITEM_PASSWORD = 2,
};

// The UID, user name or password of the configuration that holds `current`;
// empty with no current node or when the configuration's top node is not a
// board record.
std::string readLoginItem(const configdb::ConfigTree& tree, configdb::TreeNode* current, t_ItemPDataRec item);

// Stores `value`, trimmed and cut to the field's 33 characters, keeping the
// bytes behind it. Nothing happens without a board record.
void storeLoginItem(const configdb::ConfigTree& tree, configdb::TreeNode* current, t_ItemPDataRec item,
                    const std::string& value);

// The Cloud field of the configuration's SYSTEM section (host name and a
// four-character port suffix); empty without that section.
std::string readCloudName(const configdb::ConfigTree& tree, configdb::TreeNode* current);

// Stores `value`, trimmed and cut to 65 characters, into the Cloud field.
void storeCloudName(const configdb::ConfigTree& tree, configdb::TreeNode* current, const std::string& value);

// The most characters a user name or a password of the login may have.
inline constexpr std::size_t kLoginMaxChars = 32;

// Characters of UTF-8 text as the login counts them (continuation bytes are
// not counted).
std::size_t loginCharCount(const std::string& text);

// The dialog accepts a user name and a password of 1 to 32 characters and a
// UID of exactly 32, counted as typed (blanks included).
bool validateLogin(const std::string& user, const std::string& password, const std::string& uid);

// The four values of the login dialog, in its order.
struct CloudLogin {
    std::string User;
    std::string Password;
    std::string UID;
    std::string Cloud;
};

// The values the dialog starts from.
CloudLogin readCloudLogin(const configdb::ConfigTree& tree, configdb::TreeNode* current);

// Writes the dialog's values back, each trimmed: user name, password, UID,
// and the cloud host only while `setDomainCloud` is on. Done whether the
// dialog was confirmed or cancelled.
void writeBackCloudLogin(const configdb::ConfigTree& tree, configdb::TreeNode* current, const CloudLogin& login,
                         bool setDomainCloud);

// The session's host from a Cloud value: without its last four characters
// (the port suffix; the port is always 443), trimmed; empty for four
// characters or fewer.
std::string cloudHostFromName(const std::string& cloud);

// The session's credentials: the stored USER, ":" and PASSWORD; empty when
// the configuration has no NETWORK section.
std::string cloudUserPsw(const configdb::ConfigTree& tree, configdb::TreeNode* current);

}  // namespace dalv::cloud
