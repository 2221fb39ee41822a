// Runs dalv54-sim as a child process for a test: its pseudo-terminal path,
// and its stdin for run-time commands. When the test ends, the simulator is
// told to quit and must exit with status 0; anything else (a crash, a
// sanitizer report, a hang) fails the test and shows its standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// How a simulator that ended badly is reported: a failure of the running
// test, unless the includer (a benchmark) defines it otherwise first.
#ifndef DALV_SIM_REPORT
#include <gtest/gtest.h>
#define DALV_SIM_REPORT(text) ADD_FAILURE() << (text)
#endif

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        char errName[] = "/tmp/dalv54-sim-stderr-XXXXXX";
        const int err = ::mkostemp(errName, O_CLOEXEC);
        if (err < 0) throw std::runtime_error("mkstemp");
        errPath_ = errName;
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            static std::string exe = DALV54_SIM;
            argv.push_back(exe.data());
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
        path_ = readLine();
        if (path_.empty()) throw std::runtime_error("dalv54-sim printed no device path: " + errorOutput());
    }

    ~SimProcess() {
        if (pid_ > 0) {
            command("quit");
            ::close(stdin_);
            const int status = waitExit(std::chrono::seconds(20));
            if (status != 0)
                DALV_SIM_REPORT(
                    "dalv54-sim " +
                    (status < 0 ? "did not end after quit" : "ended with status " + std::to_string(status)) +
                    "; its standard error:\n" + errorOutput());
        } else if (stdin_ >= 0) {
            ::close(stdin_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_) std::fclose(stdout_);
        ::unlink(errPath_.c_str());
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& path() const { return path_; }

    void command(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(stdin_, l.data(), l.size()) < 0) return;
    }

    // One line of the simulator's standard output (without the newline).
    std::string readLine() {
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, stdout_)) return {};
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }

    // Saves the board's configuration to `file` and waits until it is written.
    bool save(const std::string& file) {
        command("save " + file);
        for (std::string l = readLine(); !l.empty(); l = readLine())
            if (l.rfind("saved", 0) == 0) return true;
        return false;
    }

    // Ends the simulator at once, as a board pulled off its cable ends; the
    // test then expects no exit status from it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // What the simulator wrote to its standard error so far.
    std::string errorOutput() const {
        std::ifstream in(errPath_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // The exit status (128 + signal when killed by one), or -1 while it
    // still runs after `wait`.
    int waitExit(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    std::string path_;
    std::string errPath_;
};
