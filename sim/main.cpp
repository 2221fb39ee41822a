// dalv54-sim: a virtual DALV-54 board on a pseudo-terminal. It prints the
// device path the tool should open, then serves the tool's serial requests and
// the operator's command lines on standard input until "quit", SIGINT or
// SIGTERM. The end of standard input ends it only with --exit-on-eof: a test
// may well start it with a pipe it never writes to, or with /dev/null. With
// --cloud it also plays the cloud relay on loopback, for the same board.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "configdb/dbfile.h"
#include "sim/board.h"
#include "sim/cloudrelay.h"
#include "sim/control.h"
#include "sim/pty.h"
#include "sim/serialframe.h"
#include "sim/serialline.h"

namespace dalv::sim {
using namespace dalv::configdb;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An incomplete request is given up after the line has been quiet this long;
// the tool writes each request in one piece.
constexpr auto kStaleRequest = 500ms;
// How long to leave the master alone after it reported a hang-up.
constexpr auto kHangupPause = 100ms;
// Quiet time that counts as "the tool has sent nothing more" before a line
// that reports the board's state.
constexpr std::chrono::milliseconds kSettle = 20ms;

constexpr const char* kUsage =
    "usage: dalv54-sim [--file FILE.mc] [--link PATH] [--silent] [--silent-after N]\n"
    "                  [--delay MS] [--split MS] [--garbage] [--nak] [--wrong-section]\n"
    "                  [--overlong N] [--noise MS] [--corrupt] [--baud RATE] [--process-ms N]\n"
    "                  [--exit-on-eof] [-v]\n"
    "                  [--cloud PORT [--cert-out FILE] [--cloud-name NAME]... [--uid UID]\n"
    "                   [--cloud-user USER] [--cloud-password PASSWORD] [--close-after N]\n"
    "                   [--split-frames] [--merge-frames]]\n"
    "       dalv54-sim --help\n";

// --help: the usage line and the sections in the layout help2man turns into
// the manual page (an "Options:" heading, two columns, a tag per line).
constexpr const char* kHelp =
    "Usage: dalv54-sim [OPTION]...\n"
    "A virtual DALV-54 board on a pseudo-terminal. The first line on standard\n"
    "output is the device path to open as the serial port.\n"
    "\n"
    "Options:\n"
    "  --file FILE.mc     start with this configuration (default: factory values)\n"
    "  --link PATH        also make PATH a symbolic link to the device (removed at exit)\n"
    "  --silent           answer nothing\n"
    "  --silent-after N   serve N requests, then answer nothing\n"
    "  --delay MS         start each answer MS milliseconds late\n"
    "  --split MS         send each serial answer in two halves MS milliseconds apart\n"
    "  --garbage          answer bytes that settle nothing (\"#??\"); requests are carried out\n"
    "  --nak              refuse writes with \"#NO\" and keep the old values\n"
    "  --wrong-section    answer a read with the record of another section\n"
    "  --overlong N       answer a read with N bytes more than the section's record\n"
    "  --noise MS         send a random byte on the serial line every MS milliseconds\n"
    "  --corrupt          store the next write with its last byte changed (XOR 0x01)\n"
    "                     and acknowledge it as usual\n"
    "  --baud RATE        pace the serial line at RATE baud, 10 bits per byte, both ways:\n"
    "                     a request is taken once its last byte could have arrived, and\n"
    "                     no answer byte leaves sooner than the line would carry it\n"
    "                     (0, the default: as fast as the pseudo-terminal goes). It models\n"
    "                     the board's serial line: the cloud relay is not paced by it\n"
    "  --process-ms N     take N ms to apply each acknowledged write before answering,\n"
    "                     serving nothing else meanwhile (both paths; default 0)\n"
    "  --exit-on-eof      end when standard input ends (by default it keeps running)\n"
    "  -v                 log every action on standard error\n"
    "  -h, --help         show this help\n"
    "\n"
    "The cloud relay (a TLS WebSocket server on 127.0.0.1 for the same board):\n"
    "  --cloud PORT       listen on PORT (0: a free one); the second output line is\n"
    "                     \"cloud 127.0.0.1:PORT\"\n"
    "  --cert-out FILE    write the relay's self-signed certificate (PEM) to FILE\n"
    "  --cloud-name NAME  also name NAME in the certificate (besides localhost, 127.0.0.1)\n"
    "  --uid UID          the board's UID (default: NETWORK UID; empty: any UID)\n"
    "  --cloud-user USER, --cloud-password PASSWORD\n"
    "                     the login (default: NETWORK User and Password)\n"
    "  --close-after N    drop the connection after N more answers (0: at once)\n"
    "  --split-frames     send each answer frame in two TLS records 20 ms apart\n"
    "  --merge-frames     send each answer frame in one TLS record with the next\n"
    "\n"
    "Commands on standard input, one per line:\n"
    "  FAULT              a fault option above, without its dashes: silent,\n"
    "                     silent-after N, delay MS, split MS, garbage, nak,\n"
    "                     wrong-section, overlong N, noise MS, corrupt, close-after N,\n"
    "                     split-frames, merge-frames; faults add up\n"
    "  normal             clear every fault (the pace stays)\n"
    "  baud RATE          the serial line's pace, as --baud; 0 turns it off\n"
    "  process-ms N       the board's time to apply a write, as --process-ms\n"
    "  ping               send a Ping \"dalv\" to the cloud client\n"
    "  central-null       send the notice \"central is null\" to the cloud client\n"
    "  event IDX TYPE OBJ OBJNUM VALUE DATETIME\n"
    "                     push one event log entry now\n"
    "  raw HEX...         send these bytes now, as they are (cloud: as one binary message)\n"
    "  save PATH          write the configuration as a .mc file, then print \"saved PATH\"\n"
    "  stats              print one line of counters (once the requests already sent\n"
    "                     have been handled; \"save\" waits the same way)\n"
    "  quit               end\n"
    "\n"
    "Exit status: 0 at the end, 1 when the board cannot start, 2 for a usage error.\n";

struct Options {
    std::string file;
    std::string link;
    std::optional<std::uint16_t> cloudPort;
    std::string certOut;
    std::vector<std::string> cloudNames;
    RelayLoginOverride login;
    std::vector<std::string> commands;  // fault and pace commands, applied in order
    bool exitOnEof = false;
    bool verbose = false;
};

// Letters, digits, "-" and "." (and a leading "*." for a wildcard): what a
// certificate's DNS name may hold.
bool isHostName(std::string_view s) {
    if (s.starts_with("*.")) s.remove_prefix(2);
    if (s.empty() || s.size() > 253) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// Writes `text` to `path` whole: a reader never sees half a certificate.
void writeWhole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        f.close();
        if (!f) throw std::runtime_error("cannot write " + tmp);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rename " + tmp + " to " + path);
}

// nullopt after printing a usage error or the help (`help` set).
std::optional<Options> parseArgs(int argc, char** argv, bool& help) {
    Options o;
    auto fail = [](const std::string& text) -> std::optional<Options> {
        std::cerr << "dalv54-sim: " << text << "\n" << kUsage;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            help = true;
            std::cout << kHelp;
            return std::nullopt;
        } else if (a == "--file") {
            if (!value(o.file)) return fail("--file needs a file name");
        } else if (a == "--link") {
            if (!value(o.link)) return fail("--link needs a path");
        } else if (a == "--cloud") {
            std::string port;
            if (!value(port)) return fail("--cloud needs a port");
            char* end = nullptr;
            const long p = std::strtol(port.c_str(), &end, 10);
            if (port.empty() || *end || p < 0 || p > 65535) return fail("--cloud needs a port from 0 to 65535");
            o.cloudPort = static_cast<std::uint16_t>(p);
        } else if (a == "--cert-out") {
            if (!value(o.certOut)) return fail("--cert-out needs a file name");
        } else if (a == "--cloud-name") {
            std::string name;
            if (!value(name) || !isHostName(name)) return fail("--cloud-name needs a host name");
            o.cloudNames.push_back(name);
        } else if (a == "--uid" || a == "--cloud-user" || a == "--cloud-password") {
            std::string v;
            if (!value(v)) return fail(std::string(a) + " needs a value");
            (a == "--uid" ? o.login.uid : a == "--cloud-user" ? o.login.user : o.login.password) = v;
        } else if (a == "--exit-on-eof") {
            o.exitOnEof = true;
        } else if (a == "-v") {
            o.verbose = true;
        } else if (auto args = a.starts_with("--") ? flagCommandArgs(a.substr(2)) : std::nullopt;
                   args && a != "--normal") {
            std::string line(a.substr(2));
            std::string arg;
            if (*args && !value(arg)) return fail(std::string(a) + " needs a value");
            o.commands.push_back(*args ? line + " " + arg : line);
        } else {
            return fail("unknown argument '" + std::string(a) + "'");
        }
    }
    if (!o.cloudPort &&
        (!o.certOut.empty() || !o.cloudNames.empty() || o.login.uid || o.login.user || o.login.password))
        return fail("the cloud relay's options need --cloud PORT");
    return o;
}

// SIGINT and SIGTERM are turned into a byte on this pipe, so poll() sees them.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

void installSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // A reader of our standard output that went away is not a reason to die,
    // and a simulator started in the background of a shell must not be stopped
    // for reading the terminal: the read fails and standard input counts as
    // ended.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
}

// A symbolic link to the device, removed again when the simulator ends (only
// while it still points at this device).
class Link {
public:
    Link(std::string link, const std::string& target) : link_(std::move(link)), target_(target) {
        struct stat st {};
        if (::lstat(link_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) throw std::runtime_error(link_ + " exists and is not a symbolic link");
            ::unlink(link_.c_str());  // left behind by an earlier run
        }
        if (::symlink(target_.c_str(), link_.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "symlink " + link_);
    }
    ~Link() {
        std::error_code ec;
        if (std::filesystem::read_symlink(link_, ec) == target_ && !ec) ::unlink(link_.c_str());
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

private:
    std::string link_;
    std::string target_;
};

void say(const std::string& line) { std::cout << line << std::endl; }

int runSimulator(const Options& opt) {
    std::unique_ptr<SimBoard> board;
    if (opt.file.empty()) {
        board = SimBoard::withFactoryValues();
    } else {
        try {
            board = SimBoard::fromFile(opt.file);
        } catch (const ConfigurationRefused&) {
            std::cerr << "dalv54-sim: " << opt.file << ": not a configuration of this layout\n";
            return 1;
        }
    }
    if (opt.verbose) board->setLog([](std::string_view l) { std::cerr << "dalv54-sim: " << l << "\n"; });
    for (const auto& c : opt.commands) {
        auto r = applyControl(*board, c);
        if (!r.error.empty()) {
            std::cerr << "dalv54-sim: --" << c << ": " << r.error << "\n" << kUsage;
            return 2;
        }
    }

    installSignals();
    Pty pty;
    std::optional<Link> link;
    if (!opt.link.empty()) link.emplace(opt.link, pty.path());
    std::unique_ptr<CloudRelay> relay;
    if (opt.cloudPort) {
        relay = std::make_unique<CloudRelay>(*board, *opt.cloudPort, opt.cloudNames, opt.login);
        if (!opt.certOut.empty()) writeWhole(opt.certOut, relay->certificatePem());
        if (opt.verbose) relay->setLog([](std::string_view l) { std::cerr << "dalv54-sim: " << l << "\n"; });
    }
    // The device path stays the first line: tools that know nothing of the
    // cloud read just that one.
    say(pty.path());
    if (relay) say("cloud 127.0.0.1:" + std::to_string(relay->port()));
    // The board's state for a log line: its faults, and its pace when set.
    auto state = [&board] {
        const std::string pace = board->pace().describe();
        return board->faults().describe() + (pace.empty() ? "" : ", " + pace);
    };
    if (opt.verbose) std::cerr << "dalv54-sim: board ready on " << pty.path() << ", " << state() << "\n";

    SerialRequestParser parser;
    SerialInbox inbox;
    SerialOutbox outbox;
    // Serial requests taken in and not yet handed to the board (it is busy
    // applying a write).
    std::deque<Bytes> requests;
    std::string stdinLine;
    // Command lines read and not yet carried out: a line that reports the
    // board's state waits for the requests already sent (see control).
    std::deque<std::string> lines;
    bool stdinOpen = true;
    Clock::time_point lastReceived{};
    Clock::time_point masterPausedUntil{};
    // The noise fault: when the next random byte goes out.
    bool noisy = false;
    Clock::time_point nextNoise{};
    std::minstd_rand noiseBytes(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    // Noise bytes go out as they are, never delayed or split.
    const Faults plainLine{};

    // Hands the waiting requests to the board, in order, while it is ready.
    auto serve = [&](Clock::time_point now) {
        while (!requests.empty() && now >= board->readyAt()) {
            const Bytes request = std::move(requests.front());
            requests.pop_front();
            if (auto answer = board->handle(request, now)) outbox.add(answer->bytes, board->faults(), answer->at);
        }
    };
    auto queue = [&](std::vector<Bytes> complete) {
        for (auto& r : complete) requests.push_back(std::move(r));
    };
    // Passes what the line has delivered by `now` through the parser and
    // serves what is due.
    auto deliver = [&](Clock::time_point now) {
        if (const Bytes bytes = inbox.arrived(now); !bytes.empty()) {
            lastReceived = now;
            const auto skippedBefore = parser.skipped();
            queue(parser.feed(bytes));
            if (opt.verbose && parser.skipped() != skippedBefore)
                std::cerr << "dalv54-sim: skipped " << parser.skipped() - skippedBefore << " bytes\n";
        }
        serve(now);
    };
    // Reads what the tool has written and serves the requests it completes;
    // false when the master reported a hang-up (end of file or an error).
    auto takeIn = [&](Clock::time_point now) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(pty.fd(), buf, sizeof buf);
        if (n > 0) {
            inbox.receive({buf, static_cast<std::size_t>(n)}, now);
            deliver(now);
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    };
    // Takes in the requests the tool has already sent. A request written just
    // before an operator's line may still be inside the terminal layer when the
    // line arrives, so wait until the line has been quiet for a moment.
    auto settle = [&] {
        pollfd p{pty.fd(), POLLIN, 0};
        while (Clock::now() >= masterPausedUntil && ::poll(&p, 1, static_cast<int>(kSettle.count())) > 0 &&
               (p.revents & POLLIN))
            if (!takeIn(Clock::now())) break;
    };
    // True when every request received on either path has been handled.
    auto allServed = [&] { return inbox.empty() && requests.empty() && (!relay || relay->allServed()); };
    // Carries out one line; nullopt while it has to wait, false on "quit".
    // A line that reports the board's state ("stats", "save") waits until
    // the requests the tool has sent are handled: on a paced line they may
    // still be arriving, and a busy board has not taken them yet.
    auto control = [&](std::string_view line, Clock::time_point now) -> std::optional<bool> {
        if (readsBoardState(line)) {
            if (!allServed()) return std::nullopt;
            settle();
            if (relay) relay->settle(kSettle);
            if (!allServed()) return std::nullopt;
        }
        auto r = applyControl(*board, line);
        if (!r.error.empty()) {
            std::cerr << "dalv54-sim: " << r.error << "\n";
            return true;
        }
        if (r.stats) r.output += " skipped=" + std::to_string(parser.skipped());
        if (r.stats && relay) r.output += " " + relay->counters().describe();
        if (!r.output.empty()) say(r.output);
        if (r.push) {
            outbox.add(*r.push, board->faults(), now);
            if (relay) relay->push(*r.push, r.raw, now);
        }
        if (r.cloud != CloudAction::none) {
            const std::string_view name = r.cloud == CloudAction::ping ? "ping" : "central-null";
            if (!relay)
                std::cerr << "dalv54-sim: " << name << ": no cloud relay (--cloud PORT)\n";
            else if (!(r.cloud == CloudAction::ping ? relay->ping(now) : relay->centralNull(now)))
                std::cerr << "dalv54-sim: " << name << ": no tool connected to the cloud relay\n";
        }
        if (opt.verbose && !r.quit && !r.stats && !r.push && r.output.empty() && r.cloud == CloudAction::none)
            std::cerr << "dalv54-sim: now " << state() << "\n";
        return !r.quit;
    };
    // Carries out the waiting lines in order, up to one that has to wait;
    // false on "quit".
    auto runLines = [&](Clock::time_point now) {
        while (!lines.empty()) {
            const auto go = control(lines.front(), now);
            if (!go) return true;
            lines.pop_front();
            if (!*go) return false;
        }
        return true;
    };

    while (true) {
        auto now = Clock::now();
        inbox.setBaud(board->pace().baud);
        outbox.setBaud(board->pace().baud);
        deliver(now);
        if (!runLines(now)) return 0;
        if (!stdinOpen && lines.empty() && opt.exitOnEof) {
            if (opt.verbose) std::cerr << "dalv54-sim: end of standard input, ending\n";
            return 0;
        }
        if (const auto period = board->faults().noise; period.count() > 0) {
            // A line that never falls quiet; after a stall it picks up from
            // now rather than sending what it missed.
            if (!noisy || now - nextNoise > 1s) nextNoise = now;
            noisy = true;
            for (; nextNoise <= now; nextNoise += period)
                outbox.add(Bytes{static_cast<std::uint8_t>(noiseBytes())}, plainLine, now);
        } else {
            noisy = false;
        }
        outbox.send(pty.fd(), now, opt.verbose);

        // The nearest moment something must happen without any input.
        std::optional<Clock::time_point> wake;
        auto soonest = [&wake](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
        if (noisy) soonest(nextNoise);
        if (auto due = outbox.nextDue(); due && !outbox.blocked()) soonest(*due);
        if (auto due = relay ? relay->nextWake() : std::nullopt) soonest(*due);
        if (auto due = inbox.nextArrival()) soonest(*due);
        if (!requests.empty()) soonest(board->readyAt());
        if (parser.waiting() && inbox.empty()) soonest(lastReceived + kStaleRequest);
        const bool masterPaused = now < masterPausedUntil;
        if (masterPaused) soonest(masterPausedUntil);

        // The signal pipe, the master, standard input, then the relay's own.
        pollfd fds[3 + CloudRelay::kPollFds] = {};
        fds[0] = {g_signalPipe[0], POLLIN, 0};
        fds[1] = {masterPaused ? -1 : pty.fd(), static_cast<short>(POLLIN | (outbox.blocked() ? POLLOUT : 0)), 0};
        fds[2] = {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0};
        for (std::size_t i = 3; i < std::size(fds); ++i) fds[i] = {-1, 0, 0};
        if (relay) relay->fillPoll(fds + 3);
        int timeout = -1;
        if (wake) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }
        if (::poll(fds, std::size(fds), timeout) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        now = Clock::now();

        if (fds[0].revents) {
            if (opt.verbose) std::cerr << "dalv54-sim: signal, ending\n";
            return 0;
        }

        // Command lines first: a test that changes the board's behaviour and
        // then sends a request expects the request to meet the new behaviour.
        // (Lines that report the board's state take in the pending requests
        // first; see control.)
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                stdinLine.append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = stdinLine.find('\n')) != std::string::npos) {
                    lines.push_back(stdinLine.substr(0, nl));
                    stdinLine.erase(0, nl + 1);
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                stdinOpen = false;
                if (!stdinLine.empty()) lines.push_back(std::exchange(stdinLine, {}));
            }
            if (!runLines(now)) return 0;
            if (!stdinOpen && lines.empty() && opt.exitOnEof) {
                if (opt.verbose) std::cerr << "dalv54-sim: end of standard input, ending\n";
                return 0;
            }
        }

        if (fds[1].revents & POLLIN) {
            if (!takeIn(now)) masterPausedUntil = now + kHangupPause;
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            masterPausedUntil = now + kHangupPause;
        }

        if (relay) relay->service(fds + 3, now);

        if (parser.waiting() && inbox.empty() && now - lastReceived >= kStaleRequest) {
            if (opt.verbose) std::cerr << "dalv54-sim: incomplete request given up\n";
            queue(parser.expire());
            serve(now);
        }
    }
}

}  // namespace

}  // namespace dalv::sim

using namespace dalv::sim;
using namespace dalv::configdb;

int main(int argc, char** argv) {
    bool help = false;
    auto opt = parseArgs(argc, argv, help);
    if (!opt) return help ? 0 : 2;
    try {
        return runSimulator(*opt);
    } catch (const std::exception& e) {
        std::cerr << "dalv54-sim: " << e.what() << "\n";
        return 1;
    }
}
