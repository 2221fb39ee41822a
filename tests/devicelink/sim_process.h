// Runs dalv54-sim as a child process for a test: its pseudo-terminal path,
// and its stdin for run-time commands.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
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
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
        path_ = readLine();
        if (path_.empty()) throw std::runtime_error("dalv54-sim printed no device path");
    }

    ~SimProcess() {
        command("quit");
        ::close(stdin_);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_) std::fclose(stdout_);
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

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    std::string path_;
};
