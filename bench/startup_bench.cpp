// Start-up cost of the main window: constructing and first showing it, side
// by side with a bare QMainWindow that carries a 13-button tool bar and a
// tree, printed as a ratio. Then the peak memory with 100 configurations
// open. Runs on whatever platform QT_QPA_PLATFORM names (offscreen by
// default).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "ui/mainwindow.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;
using namespace dalv::ui;

namespace {

void BM_BareWindow(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow w;
        auto* bar = w.addToolBar("Tools");
        for (int i = 0; i < 13; ++i) {
            auto* b = new QToolButton(bar);
            b->setText(QString("Button %1").arg(i));
            bar->addWidget(b);
        }
        w.setCentralWidget(new QTreeWidget(&w));
        w.resize(1115, 675);
        w.show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MainWindow(benchmark::State& state) {
    for (auto _ : state) {
        MainWindow w;
        w.show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Collects the mean time of each benchmark so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

long peakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Memory first, so the peak is the editor's and not the benchmark loops'.
    {
        MainWindow w;
        w.show();
        for (int i = 0; i < 100; ++i) w.editor().createConfiguration();
        w.tree()->expandAll();
        QApplication::processEvents();
        std::printf("peak memory with %d configurations open: %.1f MiB (target under 60 MiB)\n",
                    static_cast<int>(w.editor().tree().roots().size()), peakKiB() / 1024.0);
        for (const auto& r : w.editor().tree().roots()) r->modified = false;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.times["BM_BareWindow"];
    const double main = reporter.times["BM_MainWindow"];
    if (bare > 0 && main > 0)
        std::printf("start-up ratio (main window / bare window): %.2f (target at most 1.5)\n", main / bare);

    return 0;
}
