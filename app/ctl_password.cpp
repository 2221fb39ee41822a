#include "app/ctl_password.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "cloud/cloudlogin.h"

namespace dalv::ctl {

namespace {

// A first line longer than this holds no valid password (32 characters of
// at most four bytes each and the line end); reading stops there.
constexpr std::size_t kMostBytesRead = 4 * cloud::kLoginMaxChars + 2;

void wipeBytes(void* data, std::size_t size) { ::explicit_bzero(data, size); }

// The signals that end the program while it waits for the password: each
// restores the terminal first.
constexpr std::array kRestoringSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What an interrupting signal needs while the prompt is shown.
struct PromptState {
    termios saved{};
    int out = STDERR_FILENO;
    std::array<struct sigaction, kRestoringSignals.size()> previous{};
    std::array<bool, kRestoringSignals.size()> installed{};
};

// Set only while the terminal's echo is off.
PromptState* volatile gPrompt = nullptr;

// Restores the terminal and the signal's previous handling, then raises it
// again: blocked while this handler runs, it is handled as before the prompt
// (by default, ending the program with that signal) once the handler returns.
void restoreAndReraise(int sig) {
    const int savedErrno = errno;
    if (PromptState* p = gPrompt) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &p->saved);
        [[maybe_unused]] const auto n = ::write(p->out, "\n", 1);
        for (std::size_t i = 0; i < kRestoringSignals.size(); ++i)
            if (kRestoringSignals[i] == sig && p->installed[i]) ::sigaction(sig, &p->previous[i], nullptr);
    }
    ::raise(sig);
    errno = savedErrno;
}

void installHandlers(PromptState& p) {
    struct sigaction sa {};
    sa.sa_handler = restoreAndReraise;
    ::sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
        struct sigaction old {};
        ::sigaction(kRestoringSignals[i], nullptr, &old);
        // A signal the program was started to ignore stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        p.installed[i] = ::sigaction(kRestoringSignals[i], &sa, &p.previous[i]) == 0;
    }
}

void removeHandlers(PromptState& p) {
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i)
        if (p.installed[i]) ::sigaction(kRestoringSignals[i], &p.previous[i], nullptr);
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void wipe(std::string& text) {
    wipeBytes(text.data(), text.size());
    text.clear();
}

std::optional<std::string> readPasswordFile(const std::string& file, std::string& error) {
    const std::string name = file == "-" ? std::string("standard input") : "'" + file + "'";
    const int fd = file == "-" ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read the password file " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Up to the first line end, read a byte at a time so that nothing after
    // it is taken from standard input.
    std::array<char, kMostBytesRead + 1> buf{};
    std::size_t len = 0;
    int readErrno = 0;
    bool lineEnded = false;
    while (len < buf.size()) {
        const ssize_t n = ::read(fd, &buf[len], 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErrno = errno;
        if (n <= 0) break;
        if (buf[len] == '\n' || buf[len] == '\r') {
            lineEnded = true;
            break;
        }
        ++len;
    }
    if (fd != STDIN_FILENO) ::close(fd);

    std::optional<std::string> password;
    if (readErrno != 0)
        error = "cannot read the password file " + name + ": " + std::strerror(readErrno);
    else if (len == 0)
        error = "the password file " + name + " holds no password on its first line";
    else if ((!lineEnded && len == buf.size()) ||
             cloud::loginCharCount(std::string(buf.data(), len)) > cloud::kLoginMaxChars)
        error = "the password in the password file " + name + " is longer than " +
                std::to_string(cloud::kLoginMaxChars) + " characters";
    else
        password.emplace(buf.data(), len);
    wipeBytes(buf.data(), buf.size());
    return password;
}

std::optional<std::string> promptPassword(const std::string& prompt) {
    PromptState state;
    if (::tcgetattr(STDIN_FILENO, &state.saved) != 0) return std::nullopt;
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    state.out = tty >= 0 ? tty : STDERR_FILENO;

    gPrompt = &state;
    installHandlers(state);
    termios quiet = state.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Echo goes off before the prompt shows; what was typed ahead (and so
    // echoed) is dropped.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    writeAll(state.out, prompt);

    std::string line;
    line.reserve(256);  // typed text is not left behind in freed memory
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\r') break;
        line.push_back(c);
        wipeBytes(&c, 1);
    }

    ::tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    writeAll(state.out, "\n");
    removeHandlers(state);
    gPrompt = nullptr;
    if (tty >= 0) ::close(tty);

    if (ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace dalv::ctl
