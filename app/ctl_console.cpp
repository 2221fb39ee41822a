/*
 * Turns the engine's messages, progress and login questions into console behaviour. Each message
 * first ends any progress line on standard error, then is stored and passed to onMessage. The bar
 * is redrawn in place with a carriage return, and only when standard error is a terminal. The
 * login merges command-line values over the stored ones, may prompt for the password, and wipes
 * its own copies.
 */
#include "app/ctl_console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/ctl_password.h"
#include "configdb/codepage.h"

namespace dalv::ctl {
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

void ConsoleView::showMessage(const std::string& text) {
    finishProgress();
    messages_.push_back(text);
    if (onMessage) onMessage(text);
}

void ConsoleView::setProgressRange(int min, int max) {
    min_ = min;
    // A max below min is raised to min, so the span is never negative.
    max_ = std::max(max, min);
}

void ConsoleView::setProgressPosition(int pos) {
    if (!::isatty(STDERR_FILENO)) return;
    constexpr int kWidth = 40;
    // At least 1, so an empty range such as 5..5 cannot divide by zero.
    const int span = std::max(max_ - min_, 1);
    const int clamped = std::clamp(pos, min_, max_);
    // For the range 0..200 and pos 50: 50 * 40 / 200 = 10 '#' and 30 spaces.
    const int filled = (clamped - min_) * kWidth / span;
    std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), clamped - min_, span);
    std::fflush(stderr);
    progressShown_ = true;
}

void ConsoleView::finishProgress() {
    if (!progressShown_) return;
    std::fputc('\n', stderr);
    progressShown_ = false;
}

bool ConsoleView::askCloudLogin(const std::string&, CloudLogin& values) {
    CloudLogin typed = values;
    if (loginUser) {
        // The stored password belongs to the stored user, so another user drops it.
        if (*loginUser != values.User) typed.Password.clear();
        typed.User = *loginUser;
    }
    if (loginPassword) typed.Password = *loginPassword;
    if (loginUid) typed.UID = *loginUid;
    // Asked only once the user name and the UID are fit to be sent.
    if (typed.Password.empty() && askPassword && validateLogin(typed.User, "-", typed.UID)) {
        finishProgress();
        std::optional<std::string> password =
            askPassword("Cloud password for " + escapeControlCharacters(typed.User) + ": ");
        if (!password || password->empty()) {
            std::cerr << "dalv54ctl: no password was typed\n";
            return false;
        }
        typed.Password = *password;
        wipe(*password);
    }
    if (!validateLogin(typed.User, typed.Password, typed.UID)) {
        finishProgress();
        std::cerr << "dalv54ctl: the cloud login needs a user name and a password of 1 to 32 characters and a UID of "
                     "exactly 32 characters"
                  << (typed.Password.empty() ? " (give the password with --password-file PWFILE or DALV54_PASSWORD)"
                                             : "")
                  << '\n';
        wipe(typed.Password);
        return false;
    }
    // On failure `values` is left as it came; only a login that passes replaces it.
    values = typed;
    wipe(typed.Password);
    return true;
}

}  // namespace dalv::ctl
