// The cloud path's own costs, against the simulator's relay on loopback:
// the time from a received answer to its application on the UI thread and
// the whole round trip of a Read (median and 99th percentile), and the CPU
// a connected session uses while nothing arrives.
//   cloud_bench [ROUNDS [--no-idle]]     (--no-idle: the round trips only)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/devicelink.h"
#include "devicelink/nullview.h"

// A simulator that ends badly ends the benchmark.
#define DALV_SIM_REPORT(text) (std::fprintf(stderr, "%s\n", std::string(text).c_str()), std::exit(1))
#include "sim_process.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each message is shown; logs in with the board's UID and trusts
// the relay.
struct QuietView : NullView {
    std::vector<Clock::time_point> shown;
    void showMessage(const std::string&) override { shown.push_back(Clock::now()); }
    bool askCloudLogin(const std::string&, CloudLogin& v) override {
        v.UID = "0123456789ABCDEF0123456789ABCDEF";
        return true;
    }
    bool acceptCertificate(const CertificateProblem&) override { return true; }
};

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long wakeups() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const auto cert = std::filesystem::temp_directory_path() / "dalv54-cloud-bench.pem";
    SimProcess sim({"--cloud", "0", "--cert-out", cert.string()});
    const std::string line = sim.readLine();
    const int port = std::stoi(line.substr(line.rfind(':') + 1));

    QuietView view;
    Editor ed(view, nullptr);
    DeviceLink link(ed, view, view, nullptr);
    TreeNode* top = ed.addConfiguration(newConfiguration());
    view.highlighted = top;
    Clock::time_point received;
    link.setSessionSetup([&](CloudSession& s) {
        s.Host = "localhost";
        s.Port = port;
        s.CAFile = cert.string();
        auto apply = s.RecReceive;
        s.RecReceive = [&received, apply](std::vector<std::uint8_t> d) {
            received = Clock::now();  // on the reader thread, as the frame is decoded
            apply(std::move(d));
        };
    });
    // The link reports the relay's answer to the opening handshake.
    bool accepted = false, answered = false;
    {
        QEventLoop loop;
        QObject::connect(&link, &DeviceLink::cloudSessionChanged, &loop, [&](CloudSessionEvent event) {
            accepted = event == CloudSessionEvent::Accepted;
            answered = true;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        link.chooseConnection(kRemoteConnection);
        link.connectChosen();
        if (link.cloudSession() && !answered) loop.exec();
    }
    if (!accepted) {
        std::fprintf(stderr, "cloud_bench: no connection to the relay\n");
        return 1;
    }

    // Round trips: a Read of the network section, answer applied on this
    // thread ("RECEIVED SUCCESSFULLY" is shown at the end of applying it).
    TreeNode* net = nodeOfField(ed.tree(), top, TField::NETWORK_);
    view.highlighted = net;
    ed.selectNode(net);
    std::vector<double> us, trips;
    for (int i = 0; i < rounds; ++i) {
        const auto before = view.shown.size();
        const auto sent = Clock::now();
        link.readSection();
        while (view.shown.size() == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        us.push_back(std::chrono::duration<double, std::micro>(view.shown.back() - received).count());
        trips.push_back(std::chrono::duration<double, std::micro>(view.shown.back() - sent).count());
    }
    std::sort(us.begin(), us.end());
    std::sort(trips.begin(), trips.end());
    std::printf(
        "answer to UI thread over %d round trips: median %.3f ms, 99th percentile %.3f ms (target: median below 2 "
        "ms)\n",
        rounds, us[us.size() / 2] / 1e3, us[us.size() * 99 / 100] / 1e3);
    // The whole round trip, request sent to answer applied: what each step
    // of a fast Read All over the cloud waits for.
    std::printf("round trip over %d round trips: median %.3f ms, 99th percentile %.3f ms\n", rounds,
                trips[trips.size() / 2] / 1e3, trips[trips.size() * 99 / 100] / 1e3);

    // A connected session with nothing arriving.
    if (!(argc > 2 && std::string(argv[2]) == "--no-idle")) {
        const double cpu0 = cpuMs();
        const long wake0 = wakeups();
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        std::printf("idle connected session for 3 s: %.1f ms of CPU, %ld context switches (target: no wake-ups)\n",
                    cpuMs() - cpu0, wakeups() - wake0);
    }
    std::filesystem::remove(cert);
    return 0;
}
