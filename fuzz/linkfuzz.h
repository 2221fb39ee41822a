// What the two answer-handler targets share: a screen that shows nothing,
// the configurations under test with their nodes, and the check that an
// answer changed no byte outside the section it names.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "configdb/sections.h"
#include "devicelink/devicelink.h"
#include "devicelink/nullview.h"

using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

// Shows nothing; answers the cautious way (see devicelink/nullview.h).
using QuietView = NullView;

// The device link's timers are QObjects: one application for the process.
inline void StartQtOnce() {
    static int argc = 1;
    static char name[] = "dalv54-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Every node of the tree in display order.
inline std::vector<TreeNode*> AllNodes(const ConfigTree& tree) {
    std::vector<TreeNode*> nodes;
    for (TreeNode* n = tree.first(); n; n = tree.next(n)) nodes.push_back(n);
    return nodes;
}

// The node picked by `b` (every node, or nothing at all).
inline TreeNode* PickNode(const std::vector<TreeNode*>& nodes, std::uint8_t b) {
    const std::size_t i = b % (nodes.size() + 1);
    return i < nodes.size() ? nodes[i] : nullptr;
}

// The bytes of every open configuration before an answer, and the check
// after it: only the content of the sections the answer named may differ
// (never a section's Field byte), and an event log entry only for an
// event answer, one entry per answer (`eventAnswers` of them; by default
// one when EVENTS_ is named).
class RecordGuard {
public:
    explicit RecordGuard(const ConfigTree& tree) : tree_(tree) {}

    void Snapshot() {
        before_.clear();
        for (const auto& top : tree_.roots()) {
            const auto* p = top->section.bytes().data();
            before_.emplace_back(p, p + sizeof(TDataRec));
        }
    }

    void Check(const std::set<std::uint8_t>& named, std::optional<std::size_t> eventAnswers = std::nullopt) const {
        // The byte ranges an answer may change, in order: the content of each
        // section it names, and the event log.
        constexpr std::size_t log = offsetof(TDataRec, Events) + offsetof(CallbackLog, EventsArray);
        constexpr std::size_t entry = sizeof(TEvents_t);
        std::vector<std::pair<std::size_t, std::size_t>> open{{log, log + 1024 * entry}};
        for (std::uint8_t f : named) {
            if (names(f, TField::BOARD_) || names(f, TField::EVENTS_))
                continue;  // the board page is never written by an answer
            if (const auto s = sectionInfo(TField(f))) open.emplace_back(s->offset + 1, s->offset + s->size);
        }
        std::sort(open.begin(), open.end());
        const std::size_t allowedEntries = eventAnswers.value_or(named.count(underlying(TField::EVENTS_)));

        for (std::size_t r = 0; r < before_.size(); ++r) {
            const std::uint8_t* was = before_[r].data();
            const auto* now = tree_.roots()[r]->section.bytes().data();
            std::size_t from = 0;
            for (const auto& [begin, end] : open) {
                if (begin > from) compare(r, was, now, from, begin);
                from = std::max(from, end);
            }
            compare(r, was, now, from, sizeof(TDataRec));

            if (std::memcmp(was + log, now + log, 1024 * entry) == 0) continue;
            std::size_t changed = 0;
            for (std::size_t at = log; at < log + 1024 * entry; at += entry)
                changed += std::memcmp(was + at, now + at, entry) != 0;
            if (changed > allowedEntries) fail(r, "event log entries changed:", changed);
        }
    }

private:
    static void compare(std::size_t config, const std::uint8_t* was, const std::uint8_t* now, std::size_t begin,
                        std::size_t end) {
        if (std::memcmp(was + begin, now + begin, end - begin) == 0) return;
        while (was[begin] == now[begin]) ++begin;
        fail(config, "byte at offset", begin);
    }

    [[noreturn]] static void fail(std::size_t config, const char* what, std::size_t n) {
        std::fprintf(stderr, "answer changed configuration %zu outside its section: %s %zu\n", config, what, n);
        std::abort();
    }

    const ConfigTree& tree_;
    std::vector<std::vector<std::uint8_t>> before_;
};
