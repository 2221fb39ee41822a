/*
 * Drives an Editor through a RecordingView that logs what the engine shows: messages, status
 * texts, row pages, captions and single cell values. The view answers the engine's save, open and
 * keep-changes questions from queues that each test fills before the call that asks. Each test
 * runs in its own empty temporary directory, set as the working directory, so saves by bare name
 * land there and are removed afterwards. Helpers reach configurations by their position among the
 * tree's roots and nodes by their field, so a test can check the editor's state, the tree and the
 * view after each step.
 */
#include "configdb/editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "configdb/dbfile.h"
#include "configdb/defaults.h"
#include "configdb/nulleditorview.h"
#include "configdb/sections.h"

using namespace dalv::configdb;

namespace fs = std::filesystem;

namespace {

// Records what the engine shows and answers its questions from queues. What
// it does not watch is the null view's; the highlight follows selectTreeNode
// there.
struct RecordingView : NullEditorView {
    // Texts are kept in call order; asked holds the name each keep-changes question was asked
    // about.
    std::vector<std::string> messages, infos, errors, asked;
    // Each question takes the front answer and removes it, so a test queues exactly one answer per
    // dialog it expects; std::nullopt is how a test cancels a dialog.
    std::deque<std::optional<std::string>> openAnswers, saveAnswers;
    std::deque<SaveChoice> saveChoices;
    std::vector<std::string> proposals;
    // Indexed by the panel number the engine passes, so only panels 0 to 2 fit; the tests read
    // panel 1, where the file path appears.
    std::string status[3];
    // Replaced on each showRows, which also clears emptyPanel, so the flag tells whether a row
    // page or the empty panel came last.
    std::vector<GridRow> rows;
    bool emptyPanel = false;
    std::string frameCaption;
    // Unlike rows, single cell writes accumulate here, so a test can count them.
    std::vector<std::pair<std::string, std::string>> gridValues;
    // comm starts true so that a test which sets it false can see whether the engine changed it.
    bool comm = true, connectButton = false;
    int added = 0, removed = 0;

    void showMessage(const std::string& t) override { messages.push_back(t); }
    void showInformation(const std::string& t) override { infos.push_back(t); }
    void showError(const std::string& t) override { errors.push_back(t); }
    SaveChoice askSaveChanges(const std::string& name) override {
        asked.push_back(name);
        // The queue must hold a choice when the engine asks.
        auto c = saveChoices.front();
        saveChoices.pop_front();
        return c;
    }
    std::optional<std::string> askOpenFileName() override {
        auto a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    std::optional<std::string> askSaveFileName(const std::string& proposed) override {
        // The proposal is recorded before answering, so the offered name is checked even when the
        // dialog is cancelled.
        proposals.push_back(proposed);
        auto a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    void setStatusText(int p, const std::string& t) override { status[p] = t; }
    void treeNodeAdded(TreeNode*) override { ++added; }
    void treeNodeRemoving(TreeNode*) override { ++removed; }
    void showRows(const std::vector<GridRow>& r) override {
        rows = r;
        emptyPanel = false;
    }
    void showEmptyPanel() override { emptyPanel = true; }
    void setFrameCaption(const std::string& c) override { frameCaption = c; }
    void setGridValue(const std::string& k, const std::string& v) override { gridValues.emplace_back(k, v); }
    void enableTransferCommands(bool e) override { comm = e; }
    void enableConnect(bool e) override { connectButton = e; }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together give each test its own directory; leftovers
        // from an earlier run are removed first.
        dir_ = fs::temp_directory_path() / ("dalv54-editor-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The editor decides on in-place saves by the working directory, so each test switches
        // into its own directory.
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The old working directory is restored before the removal, so the process is not left in
        // a deleted directory.
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Positions shift down when an earlier configuration is deleted, so top(0) can name a
    // different root later in a test.
    TreeNode* top(std::size_t i) const { return ed.tree().roots()[i].get(); }
    TDataRec& cfg(std::size_t i) const { return *top(i)->section.config; }
    TreeNode* node(std::size_t i, TField f) { return nodeOfField(ed.tree(), top(i), f); }

    RecordingView view;
    // Members are built in declaration order, so view exists before the editor that is given it.
    Editor ed{view, nullptr};
    fs::path dir_, oldCwd_;
};

TEST_F(EditorTest, NewNamesAndAttaches) {
    // The counter carries over between tests, so names are checked relative to it: with the
    // counter at 5, the two new boards are BOARD 6 and BOARD 7.
    const int n = ConfigurationCounter;
    ed.createConfiguration();
    ed.createConfiguration();
    ASSERT_EQ(ed.tree().roots().size(), 2u);
    EXPECT_EQ(top(0)->caption, "BOARD " + std::to_string(n + 1));
    EXPECT_EQ(top(1)->caption, "BOARD " + std::to_string(n + 2));
    EXPECT_EQ(ed.state().CurrentNode, top(1));
    EXPECT_EQ(ed.state().lastCreated, &cfg(1));
    EXPECT_EQ(view.highlighted, nullptr) << "New does not move the tree's selection";
    EXPECT_TRUE(view.connectButton);

    // After this delete the second board is top(0), and the new one becomes top(1) with the next
    // number, n + 3.
    ed.deleteConfiguration(top(0));
    ed.createConfiguration();
    EXPECT_EQ(top(1)->caption, "BOARD " + std::to_string(n + 3)) << "a deleted number is not given back";
}

TEST_F(EditorTest, SelectingNodes) {
    ed.createConfiguration();
    // Shared so that the lambda stored in the editor sees the flag the test flips later.
    const auto connected = std::make_shared<bool>(false);
    ed.linkConnected = [connected] { return *connected; };
    view.comm = false;

    ed.selectNode(node(0, TField::NETWORK_));
    EXPECT_EQ(view.frameCaption, "NETWORK");
    EXPECT_EQ(view.rows.size(), 9u);
    EXPECT_EQ(ed.state().IdxField, TField::NETWORK_);
    EXPECT_EQ(ed.state().section, (SectionRef{&cfg(0), TField::NETWORK_}));
    // The section's bytes begin at the record's Net member, so edits through it write into that
    // configuration.
    EXPECT_EQ(ed.state().section.bytes().data(), reinterpret_cast<std::uint8_t*>(&cfg(0).Net));
    EXPECT_FALSE(view.comm) << "not connected: the commands stay as they were";

    // The system page's title follows this name.
    cfg(0).Sys.Name.assignKeep("Main panel");
    ed.selectNode(node(0, TField::SYSTEM_));
    EXPECT_EQ(view.frameCaption, "Main panel");
    // The board, its configuration section, the network and the alarm event
    // lines are titled by their display names.
    cfg(0).Config.Name.assignKeep("Garage set-up");
    ed.selectNode(node(0, TField::CONFIGURATION_));
    EXPECT_EQ(view.frameCaption, "CONFIGURATION");
    ed.selectNode(node(0, TField::ADEMCO_EVENTS_));
    EXPECT_EQ(view.frameCaption, "CID/SIA EVENTS");

    // The parent of the first user node is a grouping node with no section of its own.
    TreeNode* users = node(0, TField::USER1_)->parent;
    *connected = true;
    // Even with the link connected, a node without a section leaves the transfer commands disabled
    // and shows the empty panel.
    ed.selectNode(users);
    EXPECT_TRUE(view.emptyPanel);
    EXPECT_EQ(view.frameCaption, "");
    EXPECT_EQ(ed.state().IdxField, TField::END_FIELD_);
    EXPECT_FALSE(ed.state().section);
    EXPECT_EQ(ed.state().CurrentNode, users);
    EXPECT_FALSE(view.comm);

    ed.selectNode(node(0, TField::IPCAMERA2_));
    EXPECT_TRUE(view.comm) << "connected: a section enables the commands";
    EXPECT_EQ(view.frameCaption, "IPCamera #2");

    // The root's title stays BOARD, while status panel 1 shows the configuration's file.
    cfg(0).NameFile.assignKeep("/x/y.mc");
    ed.selectNode(top(0));
    EXPECT_EQ(view.frameCaption, "BOARD");
    EXPECT_EQ(view.status[1], "/x/y.mc");
}

TEST_F(EditorTest, CommitRenamesMarksAndRefuses) {
    ed.createConfiguration();
    ed.selectNode(node(0, TField::USER2_));
    // Renaming a user also renames its tree node and marks the whole configuration as modified.
    EXPECT_TRUE(ed.commitCell(1, 1, "Name", "Alice"));
    EXPECT_EQ(node(0, TField::USER2_)->caption, "Alice");
    EXPECT_TRUE(top(0)->modified);

    ed.selectNode(node(0, TField::IPCAMERA1_));
    // Choosing a model writes the Url cell through one setGridValue call rather than a rebuilt
    // page.
    ed.commitCell(1, 2, "Model", "Axis");
    ASSERT_EQ(view.gridValues.size(), 1u);
    EXPECT_EQ(view.gridValues[0].first, "Url");

    ed.selectNode(node(0, TField::OUTPUT1_));
    // An empty text in an integer row is refused and reported as an error.
    EXPECT_FALSE(ed.commitCell(1, 4, "Pulse (Sec.)", ""));
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], "'' is not a valid integer value");

    // Only the network's UID row takes hexadecimal digits alone.
    ed.selectNode(node(0, TField::NETWORK_));
    ASSERT_EQ(view.rows.size(), 9u);
    // Only the seventh network row, index 6, is hexOnly.
    for (std::size_t i = 0; i < view.rows.size(); ++i) EXPECT_EQ(view.rows[i].hexOnly, i == 6) << view.rows[i].key;
    ed.selectNode(node(0, TField::SYSTEM_));
    for (const GridRow& r : view.rows) EXPECT_FALSE(r.hexOnly) << r.key;
}

TEST_F(EditorTest, SaveAsThenOpenRoundTrip) {
    ed.createConfiguration();
    // The blanks around the name are dropped in the proposal: "  Garage " is offered as
    // "Garage.mc".
    cfg(0).Name.assignClear("  Garage ");
    // 33 digits fill the UID up to its last cell, which opening clears.
    cfg(0).Net.UID.assignClear(std::string(33, 'F'));
    // Save As works on the configuration of the current node, even when that node is an input deep
    // inside it.
    ed.setCurrentNode(node(0, TField::INPUT2_));
    view.saveAnswers.push_back(path("garage.mc"));
    ed.saveCurrentAs();
    ASSERT_EQ(view.proposals.size(), 1u);
    EXPECT_EQ(view.proposals[0], "Garage.mc");
    EXPECT_EQ(view.status[1], path("garage.mc"));
    EXPECT_EQ(cfg(0).NameFile.text(), path("garage.mc"));
    EXPECT_TRUE(view.infos.empty()) << "Save As shows no message";

    view.openAnswers.push_back(path("garage.mc"));
    // Opening adds a second root instead of replacing the first, so the two records can be
    // compared byte for byte.
    ed.openWithDialog(Command::Open);
    EXPECT_EQ(ed.state().lastCommand, Command::Open);
    ASSERT_EQ(ed.tree().roots().size(), 2u);
    TDataRec expected = cfg(0);
    expected.Net.UID.Data[32] = 0;  // the UID's last cell is cleared on opening
    EXPECT_EQ(std::memcmp(&expected, &cfg(1), sizeof expected), 0);
    EXPECT_EQ(cfg(1).Net.UID.Len, 33) << "the length byte is not changed";
    EXPECT_EQ(ed.state().CurrentNode, top(1));
    EXPECT_EQ(view.highlighted, top(0)) << "the first node of the tree is selected";
    EXPECT_EQ(view.status[1], path("garage.mc"));
    EXPECT_FALSE(top(1)->modified);
}

// A name with a blank at an end is another file than the name without it:
// the file opened is the file saved, and no other.
TEST_F(EditorTest, SavesToThePathExactlyAsChosen) {
    ed.createConfiguration();
    // The two files differ only by the blanks in their names; the Tamper_int set below shows which
    // one received the save.
    saveConfiguration(cfg(0), path(" garage.mc "));
    saveConfiguration(cfg(0), path("garage.mc"));
    view.openAnswers.push_back(path(" garage.mc "));
    ed.openWithDialog(Command::None);
    ASSERT_EQ(ed.tree().roots().size(), 2u);
    cfg(1).Config.Tamper_int = 1;
    ed.setCurrentNode(top(1));
    view.saveAnswers.push_back(path(" garage.mc "));
    ed.saveCurrentAs();
    ASSERT_TRUE(view.errors.empty()) << view.errors[0];

    TDataRec back{};
    ASSERT_NO_THROW(back = *loadConfiguration(path(" garage.mc ")));
    EXPECT_EQ(back.Config.Tamper_int, 1);
    ASSERT_NO_THROW(back = *loadConfiguration(path("garage.mc")));
    EXPECT_EQ(back.Config.Tamper_int, 0) << "the file without the blanks is untouched";
}

// The window's save waits while another program (a dalv54ctl set) holds the
// file's lock, so that program's save is not overwritten under it.
TEST_F(EditorTest, SaveWaitsForTheFileLock) {
    ed.createConfiguration();
    ed.setCurrentNode(top(0));
    saveConfiguration(cfg(0), path("shared.mc"));
    // The lock is held in an optional so that the other thread can release it with reset.
    std::optional<FileLock> other(FileLock::acquire(path("shared.mc")));
    std::thread release([&] {
        // The save below must wait the 300 ms; the check accepts 250 ms to allow for timing noise.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    view.saveAnswers.push_back(path("shared.mc"));
    ed.saveCurrentAs();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The thread is joined before checking, so the lock it released and the optional it used are
    // finished with.
    release.join();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "saved while the lock was held";
}

TEST_F(EditorTest, OpenRefusalsAndErrors) {
    // A 100-byte file is too short for a configuration and gets the Old DataBase message instead
    // of an error.
    std::ofstream(path("short.mc"), std::ios::binary) << std::string(100, 'x');
    // Three answers: the short file, a missing file (reported with the system's error text) and a
    // cancelled dialog (reported not at all).
    view.openAnswers = {path("short.mc"), path("missing.mc"), std::nullopt};
    ed.openWithDialog(Command::None);
    ed.openWithDialog(Command::None);
    ed.openWithDialog(Command::None);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Old DataBase"});
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(ed.tree().empty());
    EXPECT_EQ(view.added, 0);
}

TEST_F(EditorTest, SaveRules) {
    ed.createConfiguration();
    const std::string name = cfg(0).Name.text();
    const std::string p = path(name + ".mc");

    // Never saved: Save goes through the dialog, proposing Name + ".mc".
    view.saveAnswers.push_back(std::nullopt);
    // Cancelling the dialog writes nothing.
    ed.saveCurrent(Command::None);
    EXPECT_EQ(view.proposals.back(), name + ".mc");
    EXPECT_FALSE(fs::exists(p));

    view.saveAnswers.push_back(p);
    ed.saveCurrent(Command::None);
    ASSERT_TRUE(fs::exists(p));

    // Saved before and its file is in the working directory: written in place.
    cfg(0).Config.Tamper_int = 1;
    // Saving in place reports the path framed by CRLF line ends.
    ed.saveCurrent(Command::None);
    EXPECT_EQ(view.infos.back(), "Saved ...\r\n" + p + "\r\n");
    TDataRec back{};
    ASSERT_NO_THROW(back = *loadConfiguration(p));
    EXPECT_EQ(back.Config.Tamper_int, 1);

    // The tool bar's save button always asks.
    const auto asked = view.proposals.size();
    view.saveAnswers.push_back(std::nullopt);
    // SaveAs asks again even though the file is known, and it is recorded as the last command.
    ed.saveCurrent(Command::SaveAs);
    EXPECT_EQ(ed.state().lastCommand, Command::SaveAs);
    EXPECT_EQ(view.proposals.size(), asked + 1);

    // A file of the same name that is not this configuration's own file is
    // never overwritten without the dialog.
    fs::create_directories(dir_ / "elsewhere");
    // The configuration's own file now lies elsewhere, while a file of the same name stays in the
    // working directory.
    cfg(0).NameFile.assignKeep(path("elsewhere/" + name + ".mc"));
    // Read before the save so that an unchanged file can be proved afterwards.
    const std::string before = [&] {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    view.saveAnswers.push_back(std::nullopt);
    ed.saveCurrent(Command::None);
    EXPECT_EQ(view.proposals.size(), asked + 2);
    std::ifstream in(p, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(EditorTest, SaveWithoutConfigurationAndFailedSave) {
    // With no configuration current there is nothing to save, so only a message is shown.
    ed.saveCurrent(Command::None);
    EXPECT_EQ(view.messages.back(), "File Not saved\r\nSelect The Configuration First");

    ed.createConfiguration();
    ed.setCurrentNode(top(0));
    view.saveAnswers.push_back(path("no-such-dir/x.mc"));
    ed.saveCurrentAs();
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("No such file or directory"), std::string::npos);
    // The new path is kept even though writing to it failed.
    EXPECT_EQ(cfg(0).NameFile.text(), path("no-such-dir/x.mc")) << "the configuration keeps its new path";
}

// Every file a configuration was opened from or saved to is reported, once
// the open or save succeeded; refusals, failures and cancelled dialogs are
// not.
TEST_F(EditorTest, FilesOpenedAndSavedAreReported) {
    std::vector<std::string> used;
    ed.onFileUsed = [&used](const std::string& p) { used.push_back(p); };
    ed.createConfiguration();
    const std::string own = path(cfg(0).Name.text() + ".mc");
    // The answers are a cancel, a path in a missing directory and the configuration's own file, so
    // only the third Save As succeeds.
    view.saveAnswers = {std::nullopt, path("no-such-dir/x.mc"), own};
    ed.saveCurrentAs();
    ed.saveCurrentAs();
    ed.saveCurrentAs();
    // This save goes in place and is the only one to show an info message.
    ed.saveCurrent(Command::None);  // in place, without the dialog
    ASSERT_EQ(view.infos.size(), 1u);

    std::ofstream(path("short.mc"), std::ios::binary) << std::string(100, 'x');
    view.openAnswers = {path("short.mc"), std::nullopt, own};
    for (int i = 0; i < 3; ++i) ed.openWithDialog(Command::None);
    // Three reports: Save As to own, the in-place save and the open of own; the short file and the
    // cancelled dialog add none.
    EXPECT_EQ(used, (std::vector<std::string>{own, own, own}));
}

TEST_F(EditorTest, DeleteReleasesEverythingThatPointedIntoIt) {
    ed.createConfiguration();
    ed.createConfiguration();
    ed.selectNode(node(0, TField::OUTPUT1_));
    ASSERT_EQ(ed.state().section, (SectionRef{&cfg(0), TField::OUTPUT1_}));

    // Deleting through any node of a configuration removes the whole configuration and clears
    // every reference into it.
    ed.deleteConfiguration(node(0, TField::IPCAMERA3_));
    ASSERT_EQ(ed.tree().roots().size(), 1u);
    EXPECT_FALSE(ed.state().section);
    EXPECT_EQ(ed.state().IdxField, TField::END_FIELD_);
    EXPECT_EQ(ed.state().CurrentNode, nullptr);
    EXPECT_TRUE(view.emptyPanel);
    EXPECT_FALSE(view.comm);
    // Editing after the delete touches nothing.
    const TDataRec left = cfg(0);
    // The commit reports success, but with no section selected no record changes.
    EXPECT_TRUE(ed.commitCell(1, 1, "Name", "ghost"));
    EXPECT_EQ(std::memcmp(&left, &cfg(0), sizeof left), 0);

    ed.saveCurrent(Command::None);
    EXPECT_EQ(view.messages.back(), "File Not saved\r\nSelect The Configuration First");
    // A null node deletes nothing.
    ed.deleteConfiguration(nullptr);
    EXPECT_EQ(ed.tree().roots().size(), 1u);
}

TEST_F(EditorTest, ModifiedConfigurationsAreNotLostWithoutAQuestion) {
    ed.createConfiguration();
    ed.createConfiguration();
    EXPECT_TRUE(ed.canClose()) << "unmodified configurations close without a question";
    EXPECT_TRUE(view.asked.empty());

    ed.selectNode(node(0, TField::CONFIGURATION_));
    // The first commit changes the tamper setting and marks the configuration; the repeated commit
    // finds the same value and adds no mark.
    ed.commitCell(1, 3, "System Tamper", "ON");
    ed.selectNode(node(0, TField::CONFIGURATION_));
    ed.commitCell(1, 3, "System Tamper", "ON");  // no change: no new mark
    ASSERT_TRUE(top(0)->modified);
    EXPECT_FALSE(top(1)->modified);

    view.saveChoices = {SaveChoice::Cancel};
    // Only the modified configuration is asked about, and Cancel stops the close.
    EXPECT_FALSE(ed.canClose());
    EXPECT_EQ(view.asked.back(), top(0)->caption);

    view.saveChoices = {SaveChoice::Cancel};
    ed.deleteConfiguration(top(0));
    EXPECT_EQ(ed.tree().roots().size(), 2u);

    // Save, but the dialog is cancelled: the configuration stays.
    view.saveChoices = {SaveChoice::Save};
    view.saveAnswers = {std::nullopt};
    // Choosing Save and then cancelling the file dialog also keeps the configuration.
    ed.deleteConfiguration(top(0));
    EXPECT_EQ(ed.tree().roots().size(), 2u);

    view.saveChoices = {SaveChoice::Save};
    view.saveAnswers = {path("kept.mc")};
    // Once the save succeeds, the configuration is deleted.
    ed.deleteConfiguration(top(0));
    EXPECT_EQ(ed.tree().roots().size(), 1u);
    EXPECT_TRUE(fs::exists(path("kept.mc")));

    ed.selectNode(node(0, TField::USER1_));
    ed.commitCell(1, 2, "Code", "111111");
    // Discard deletes a modified configuration without writing anything.
    view.saveChoices = {SaveChoice::Discard};
    ed.deleteConfiguration(top(0));
    EXPECT_TRUE(ed.tree().empty());
}

}  // namespace
