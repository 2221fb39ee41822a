// dalv54-sim as a child process for the tests: its standard input as the
// operator's line, its standard output read line by line. Every wait is
// bounded, so a broken simulator fails a test instead of hanging it. At the
// end it is told to quit and must exit with status 0: a crash or a
// sanitizer report fails the test, with the simulator's standard error.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/board.h"

using namespace dalv::configdb;
using namespace dalv::sim;

extern char** environ;

namespace simtest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string hexDump(const Bytes& b) {
    std::string s;
    for (auto x : b) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", x);
        s += h;
    }
    return s;
}

inline int MsLeft(Clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// The simulator as a child process; its first output line is the device path.
class Sim {
public:
    explicit Sim(const std::vector<std::string>& args) {
        char errName[] = "/tmp/dalv54-sim-stderr-XXXXXX";
        const int err = ::mkostemp(errName, O_CLOEXEC);
        if (err < 0) throw std::runtime_error("mkstemp");
        errPath_ = errName;
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, err, STDERR_FILENO);
        std::vector<std::string> all{DALV54_SIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, DALV54_SIM, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(err);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " DALV54_SIM);
        path_ = line();
        if (path_.empty()) ADD_FAILURE() << "dalv54-sim printed no device path; its standard error:\n" << errors();
    }

    ~Sim() {
        if (pid_ > 0) {
            send("quit");
            const int status = waitExit(20s);
            if (status != 0)
                ADD_FAILURE() << "dalv54-sim "
                              << (status < 0 ? "did not end after quit" : "ended with status " + std::to_string(status))
                              << "; its standard error:\n"
                              << errors();
            if (status < 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        } else if (exitStatus_ != 0) {
            ADD_FAILURE() << "dalv54-sim ended with status " << exitStatus_ << "; its standard error:\n" << errors();
        }
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        ::unlink(errPath_.c_str());
    }

    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }

    void send(const std::string& l) {
        const std::string s = l + "\n";
        [[maybe_unused]] auto n = ::write(in_, s.data(), s.size());
    }
    void closeStdin() {
        ::close(in_);
        in_ = -1;
    }

    // One line of standard output, "" after 3 s without one.
    std::string line() {
        const auto deadline = Clock::now() + 3s;
        for (;;) {
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return {};
            char b[512];
            const ssize_t n = ::read(out_, b, sizeof b);
            if (n <= 0) return {};
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }

    // The counters line; also a barrier: every line sent before it has been
    // carried out.
    std::string stats() {
        send("stats");
        return line();
    }

    // Exit status, or -1 when the process is still running after `wait`.
    int waitExit(std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitStatus_;
            }
            std::this_thread::sleep_for(10ms);
        } while (Clock::now() < deadline);
        return -1;
    }

    // What the simulator wrote to its standard error so far.
    std::string errors() const {
        std::string text;
        if (FILE* f = std::fopen(errPath_.c_str(), "r")) {
            char b[512];
            for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) text.append(b, n);
            std::fclose(f);
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int exitStatus_ = 0;
    std::string errPath_;
    int in_ = -1;
    int out_ = -1;
    std::string buf_;
    std::string path_;
};

}  // namespace simtest
