// The console's side of the editor and the device link for dalv54ctl: the
// engine's messages become lines, its questions are answered by the command
// line, and the transfer progress is a text bar on standard error when that
// is a terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/nullview.h"

namespace dalv::ctl {

class ConsoleView final : public link::NullView {
public:
    explicit ConsoleView(bool assumeYes) : assumeYes_(assumeYes) {}

    // Messages shown so far, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    // Called after every message (the transfer commands end on one).
    std::function<void(const std::string&)> onMessage;

    // The engine's view: what the console shows or answers; everything else
    // (the tree, the grid, the buttons) has nothing to show here.
    void showMessage(const std::string& text) override;
    void showInformation(const std::string& text) override { showMessage(text); }
    void showError(const std::string& text) override { showMessage(text); }
    configdb::SaveChoice askSaveChanges(const std::string&) override { return configdb::SaveChoice::Discard; }

    void setProgressRange(int min, int max) override;
    void setProgressPosition(int pos) override;
    void progressToMinimum() override { setProgressPosition(min_); }
    void progressToMaximum() override { setProgressPosition(max_); }
    bool askYesNo(const std::string&) override { return assumeYes_; }
    // The login values come from the command line: the options given
    // replace the stored values, and the same rule as the dialog's checks
    // them. The stored password belongs to the stored user: another user
    // given needs a password given too. Without one, `askPassword` (when
    // set) asks for it.
    bool askCloudLogin(const std::string& caption, cloud::CloudLogin& values) override;
    void showSessionMessage(const std::string& text) override { showMessage(text); }
    // Certificates are judged by the command line's own rule (--cafile,
    // --insecure), set on the session; the null view's answer is no.

    std::optional<std::string> loginUser, loginPassword, loginUid;
    // Asks for the password with the prompt given; nullopt when none was
    // typed.
    std::function<std::optional<std::string>(const std::string&)> askPassword;

    // Ends the progress line, if one is drawn.
    void finishProgress();

private:
    bool assumeYes_;
    bool progressShown_ = false;
    int min_ = 0, max_ = 100;
    std::vector<std::string> messages_;
};

}  // namespace dalv::ctl
