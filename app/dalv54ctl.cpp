// dalv54ctl: prepares and checks DALV-54 configurations without the window,
// running the same engine as the desktop editor.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "configdb/catalogue.h"
#include "configdb/codepage.h"
#include "configdb/commit.h"
#include "configdb/compare.h"
#include "configdb/configtree.h"
#include "configdb/console.h"
#include "configdb/dbfile.h"
#include "configdb/eventlog.h"
#include "configdb/jsonio.h"
#include "configdb/sections.h"
#include "configdb/timing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/ctl_console.h"
#include "app/ctl_password.h"
#include "devicelink/devicelink.h"

namespace dalv::ctl {
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "Usage: dalv54ctl COMMAND [ARGUMENTS]\n"
    "\n"
    "Prepares and checks DALV-54 configurations (.mc files) without the window.\n"
    "\n"
    "Commands:\n"
    "  new FILE [--force]             create FILE with the factory configuration\n"
    "                                 (--force replaces an existing FILE)\n"
    "  show FILE [SECTION]            print the rows of SECTION, or of every section\n"
    "  events FILE [--csv]            list the stored event log entries (TAB-separated,\n"
    "                                 or CSV with --csv)\n"
    "  set FILE SECTION KEY VALUE     store VALUE in row KEY of SECTION and save FILE\n"
    "  diff A B                       print each row whose value differs between A and B:\n"
    "                                 SECTION, KEY, value in A, value in B, separated by TABs\n"
    "  export FILE [OUT] [--force]    write FILE as JSON text to OUT (default: standard output)\n"
    "                                 (--force replaces an existing OUT)\n"
    "  import JSON FILE [--force]     build FILE from JSON text ('-': standard input);\n"
    "                                 edited rows are stored as the editor stores them\n"
    "                                 (--force replaces an existing FILE)\n"
    "  read FILE --port PORT [--section SECTION] [--fast]\n"
    "                                 read every section (or one) from the board into\n"
    "                                 FILE (a new factory configuration when FILE does\n"
    "                                 not exist), then save FILE\n"
    "  write FILE --port PORT [--section SECTION] [--fast] [--verify]\n"
    "                                 write every section (or one) of FILE to the board\n"
    "  restart [FILE] --port PORT --yes\n"
    "                                 restart the board\n"
    "  resync [FILE] --port PORT      resynchronise the board with the cloud service\n"
    "\n"
    "PORT is a port name (ttyUSB0) or a device path (/dev/ttyUSB0).\n"
    "  --fast                         send each request as soon as the board answered\n"
    "                                 the previous one, instead of at the fixed pace\n"
    "  --verify                       after the write, read the same sections back and\n"
    "                                 compare them with what was sent: VERIFIED, or\n"
    "                                 exit 1 and each differing row as 'diff' prints it\n"
    "                                 (SECTION, KEY, value sent, value read back)\n"
    "Instead of --port PORT, --cloud reaches the board through the cloud relay:\n"
    "  --uid UID --user USER          the login (default: the values stored in FILE);\n"
    "                                 written back into FILE as the login dialog does\n"
    "  --password-file PWFILE         the password: the first line of PWFILE ('-':\n"
    "                                 standard input)\n"
    "  --password PASSWORD            the password on the command line, where other\n"
    "                                 users of the machine can read it (prints a warning)\n"
    "  --host HOST                    the relay (default: the stored CLOUD without its\n"
    "                                 last four characters)\n"
    "  --tls-port N                   the relay's port (default 443)\n"
    "  --cafile FILE                  also trust the certificates in FILE (PEM)\n"
    "  --insecure                     connect even when the relay's certificate cannot\n"
    "                                 be verified\n"
    "The password is taken from --password-file or --password (one of them, once),\n"
    "else from DALV54_PASSWORD, else it is the one stored in FILE unless --user\n"
    "names another user. With none of these and a terminal on standard input, it\n"
    "is asked for there without echo.\n"
    "\n"
    "SECTION is a section's tag: BOARD_, CONFIGURATION_, SYSTEM_, NETWORK_,\n"
    "USER1_..USER4_, INPUT1_..INPUT4_, INPUT_ARM_, OUTPUT1_..OUTPUT4_,\n"
    "IPCAMERA1_..IPCAMERA8_, ADEMCO1_, ADEMCO2_, ADEMCO_EVENTS_.\n"
    "KEY is the row's label as 'show' prints it.\n"
    "\n"
    "Options:\n"
    "  -h, --help                     show this help\n"
    "  --version                      show the version\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n"
    "'diff' exits 0 when A and B show the same rows, 1 when they differ and 2 on a\n"
    "usage error or a file it cannot compare.\n"
    "\n"
    "Environment:\n"
    "  DALV54_PASSWORD                the cloud password, when no option gives it\n";

int usageError(const std::string& msg) {
    std::cerr << "dalv54ctl: " << msg << "\n\n" << kUsageText;
    return kUsage;
}

// An option as a message may quote it: the part before an '=', so that a
// value written into it (--password=...) is not repeated.
std::string optionName(const std::string& a) {
    const auto eq = a.find('=');
    return eq == std::string::npos ? a : a.substr(0, eq + 1) + "...";
}

int failed(const std::string& msg) {
    std::cerr << "dalv54ctl: " << msg << '\n';
    return kFailed;
}

std::string absolutePath(const std::string& file) {
    return std::filesystem::absolute(file).lexically_normal().string();
}

// Opens FILE as the Open command does and attaches it to `tree`.
TreeNode* openAttached(ConfigTree& tree, TVlist& vlist, const std::string& file) {
    return tree.addConfiguration(openConfiguration(file), vlist);
}

// One row per line, TAB between key and value: text from the file is printed
// with its control characters escaped, so a TAB or an ESC it holds can
// neither split a row nor reach the terminal.
void printPage(Catalogue& cat, const TDataRec& cfg, TField field) {
    std::cout << '[' << fieldTag(field) << "] " << escapeControlCharacters(treeCaption(cfg, field)) << '\n';
    for (const GridRow& r : cat.buildPage(field, cfg))
        std::cout << escapeControlCharacters(r.key) << '\t' << escapeControlCharacters(r.value) << '\n';
}

// The positional arguments of a command that writes a new FILE, and its
// --force; a usage error (exit status) for any other option.
std::optional<int> splitForce(const std::vector<std::string>& args, std::vector<std::string>& pos, bool& force) {
    force = false;
    for (const auto& a : args) {
        if (a == "--force")
            force = true;
        else if (a.size() > 1 && a[0] == '-')
            return usageError("unknown option '" + optionName(a) + "'");
        else
            pos.push_back(a);
    }
    return std::nullopt;
}

// A new FILE never replaces an existing one without --force.
bool mayWrite(const std::string& file, bool force) {
    std::error_code ec;
    return force || !std::filesystem::exists(std::filesystem::symlink_status(file, ec));
}

int cmdNew(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> pos;
    if (auto err = splitForce(args, pos, force)) return *err;
    if (pos.size() != 1) return usageError("'new' takes one FILE");
    const std::string& file = pos[0];
    if (!mayWrite(file, force)) return failed("'" + file + "' already exists; use --force to replace it");

    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = tree.addConfiguration(newConfiguration(), vlist);
    auto* rec = top->section.config;
    rec->NameFile.assignKeep(absolutePath(file));
    const FileLock lock = FileLock::acquire(file);
    saveConfiguration(*rec, file);
    return kOk;
}

int cmdShow(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usageError("'show' takes FILE and an optional SECTION");
    std::optional<TField> only;
    if (args.size() == 2) {
        only = fieldFromTag(args[1]);
        if (!only) return usageError("unknown section '" + args[1] + "'");
    }
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = openAttached(tree, vlist, args[0]);
    const auto& cfg = *top->section.config;

    Catalogue cat;
    if (only) {
        printPage(cat, cfg, *only);
        return kOk;
    }
    bool first = true;
    for (const auto& s : kSections) {
        if (!first) std::cout << '\n';
        first = false;
        printPage(cat, cfg, s.field);
    }
    return kOk;
}

int cmdEvents(const std::vector<std::string>& args) {
    bool csv = false;
    std::vector<std::string> pos;
    for (const auto& a : args) {
        if (a == "--csv")
            csv = true;
        else if (a.size() > 1 && a[0] == '-')
            return usageError("unknown option '" + optionName(a) + "'");
        else
            pos.push_back(a);
    }
    if (pos.size() != 1) return usageError("'events' takes one FILE");
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = openAttached(tree, vlist, pos[0]);
    const auto lines = eventLog(*top->section.config);
    std::cout << (csv ? eventLogCsv(lines) : eventLogTable(lines));
    return kOk;
}

int cmdSet(const std::vector<std::string>& args) {
    if (args.size() != 4) return usageError("'set' takes FILE SECTION KEY VALUE");
    const std::string& file = args[0];
    const auto field = fieldFromTag(args[1]);
    if (!field) return usageError("unknown section '" + args[1] + "'");

    // Held from the read to the save: a concurrent set waits, then changes
    // what this one saved.
    const FileLock lock = FileLock::acquire(file);
    ConfigTree tree;
    TVlist vlist;
    TreeNode* top = openAttached(tree, vlist, file);
    auto* cfg = top->section.config;

    // Select the section as the tree does, then build its page so that the
    // rewritten labels are this configuration's.
    TreeNode* node = nodeOfField(tree, top, *field);
    vlist.CurrentNode = node;
    vlist.IdxField = *field;
    vlist.section = node->section;
    vlist.Obj = TVlistObj::Tree;
    Catalogue cat;
    const auto rows = cat.buildPage(*field, *cfg);

    if (!cat.findRow(*pageKindOf(*field), trimSpacesAndControls(args[2])))
        return failed("section " + args[1] + " has no row '" + args[2] + "'");

    // The grid row the commit stores into: like the editor's label lookup,
    // the first row with this label (two cameras of one name give two).
    int row = 0;
    const std::string key = trimSpacesAndControls(args[2]);
    for (std::size_t i = 0; i < rows.size() && row == 0; ++i)
        if (rows[i].key == key) row = static_cast<int>(i) + 1;
    // The window offers only valid values; a script's text is checked first.
    const StrictValue checked = checkStrictValue(cat, *field, args[2], args[3]);
    if (!checked.text) return failed(checked.error);
    const CommitResult res = commitCell(vlist, cat, 1, row, args[2], *checked.text, diagnosticStream());
    if (res.refused) return failed(res.error);

    cfg->NameFile.assignKeep(absolutePath(file));
    saveConfiguration(*cfg, file);
    return kOk;
}

// One line per differing row: SECTION, KEY, value in A, value in B, TAB
// between them, the text escaped as show prints it.
void printDifferences(const std::vector<RowDiff>& diffs) {
    for (const RowDiff& d : diffs)
        std::cout << d.tag << '\t' << escapeControlCharacters(d.key) << '\t' << escapeControlCharacters(d.a) << '\t'
                  << escapeControlCharacters(d.b) << '\n';
}

int cmdDiff(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("'diff' takes two FILEs");
    // Exit 1 means "they differ", so a file that cannot be compared is 2.
    std::unique_ptr<TDataRec> a, b;
    try {
        a = openConfiguration(args[0]);
        b = openConfiguration(args[1]);
    } catch (const std::exception& e) {
        failed(e.what());
        return kUsage;
    }
    const auto diffs = compareConfigurations(*a, *b);
    printDifferences(diffs);
    return diffs.empty() ? kOk : kFailed;
}

int cmdExport(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> pos;
    if (auto err = splitForce(args, pos, force)) return *err;
    if (pos.empty() || pos.size() > 2) return usageError("'export' takes FILE and an optional OUT");
    // Exactly as stored: export must not change a byte (no tree attached,
    // nothing cleared).
    const auto rec = loadConfiguration(pos[0]);
    const std::string json = exportConfiguration(*rec);
    if (pos.size() == 1) {
        std::cout << json;
        return kOk;
    }
    const std::string& out = pos[1];
    // The same file by identity, whatever the spelling (links, "./", "..").
    std::error_code ec;
    if (std::filesystem::equivalent(pos[0], out, ec))
        return failed("'" + out + "' is the configuration being exported; choose another OUT");
    if (!mayWrite(out, force)) return failed("'" + out + "' already exists; use --force to replace it");
    writeFileReplacing(out, json);
    return kOk;
}

int cmdImport(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> pos;
    if (auto err = splitForce(args, pos, force)) return *err;
    if (pos.size() != 2) return usageError("'import' takes JSON and FILE");
    const std::string& file = pos[1];
    if (!mayWrite(file, force)) return failed("'" + file + "' already exists; use --force to replace it");

    std::string json;
    if (pos[0] == "-")
        json.assign(std::istreambuf_iterator<char>(std::cin), {});
    else
        json = readRegularFile(pos[0]);
    const auto rec = importConfiguration(json);
    // NameFile stays as exported, so that export and import give back the
    // very bytes of the original file.
    const FileLock lock = FileLock::acquire(file);
    saveConfiguration(*rec, file);
    return kOk;
}

// Arguments of the transfer commands: positional ones and the options.
struct TransferArgs {
    std::vector<std::string> positional;
    std::string port;
    std::optional<TField> section;
    bool yes = false;
    bool fast = false;
    bool verify = false;
    // The cloud path.
    bool cloud = false;
    std::optional<std::string> uid, user, password, passwordFile, host, cafile;
    int passwordOptions = 0;  // --password and --password-file given
    int tlsPort = 443;
    bool insecure = false;
};

// How long an awaited answer from the board may take over the cloud.
constexpr int kCloudAnswerMs = timing::kConsoleCloudAnswerMs.count();
// A serial run that shows no progress for this long has lost its timers.
constexpr int kSerialStallMs = timing::kConsoleSerialStallMs.count();

std::optional<std::string> parseTransfer(const std::vector<std::string>& args, TransferArgs& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--port") {
            auto v = value();
            if (!v) return "--port needs a PORT";
            out.port = *v;
        } else if (a == "--section") {
            auto v = value();
            if (!v) return "--section needs a SECTION";
            out.section = fieldFromTag(*v);
            if (!out.section || *out.section == TField::BOARD_)
                return "'" + *v + "' is not a section that travels to the board";
        } else if (a == "--yes") {
            out.yes = true;
        } else if (a == "--fast") {
            out.fast = true;
        } else if (a == "--verify") {
            out.verify = true;
        } else if (a == "--cloud") {
            out.cloud = true;
        } else if (a == "--insecure") {
            out.insecure = true;
        } else if (a == "--uid" || a == "--user" || a == "--password" || a == "--password-file" || a == "--host" ||
                   a == "--cafile") {
            auto v = value();
            if (!v) return a + " needs a value";
            if (a == "--password" || a == "--password-file") ++out.passwordOptions;
            (a == "--uid"             ? out.uid
             : a == "--user"          ? out.user
             : a == "--password"      ? out.password
             : a == "--password-file" ? out.passwordFile
             : a == "--host"          ? out.host
                                      : out.cafile) = *v;
        } else if (a == "--tls-port") {
            auto v = value();
            const auto n = v ? parseInteger(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 65535) return "--tls-port needs a port number";
            out.tlsPort = *n;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + optionName(a) + "'";
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.passwordOptions > 1) return "give the password once: --password-file PWFILE or --password PASSWORD";
    if (out.cloud && !out.port.empty()) return "--port and --cloud exclude each other";
    if (!out.cloud && out.port.empty()) return "--port PORT or --cloud is required";
    if (!out.cloud &&
        (out.uid || out.user || out.password || out.passwordFile || out.host || out.cafile || out.insecure))
        return "the cloud options need --cloud";
    return std::nullopt;
}

enum class Transfer { Read, Write, Restart, Resync };

// The password of the cloud login from the option that gave it, else from
// the environment; none leaves the stored one (or the terminal's prompt) to
// the login. Exit status 2 when the password file gives none.
std::optional<int> takePassword(TransferArgs& ta) {
    if (ta.password) {
        std::cerr << "dalv54ctl: warning: a password given with --password can be read by other users of this "
                     "machine; use --password-file PWFILE or "
                  << kPasswordVariable << " instead\n";
    } else if (ta.passwordFile) {
        std::string error;
        ta.password = readPasswordFile(*ta.passwordFile, error);
        if (!ta.password) {
            std::cerr << "dalv54ctl: " << error << '\n';
            return kUsage;
        }
    } else if (const char* env = std::getenv(kPasswordVariable); env && *env) {
        ta.password = env;
    }
    return std::nullopt;
}

// How the relay answered the opening handshake.
enum class Handshake { Accepted, Refused, Silent };

// Runs the event loop until the link reports the relay's answer to the
// opening handshake or the end of the session, or `ms` pass.
Handshake waitForHandshake(DeviceLink& link, int ms) {
    const CloudSession& session = *link.cloudSession();
    if (session.handshakeAccepted()) return Handshake::Accepted;
    if (session.status() != TIdStatus::hsConnected) return Handshake::Refused;
    QEventLoop loop;
    QTimer patience;
    patience.setSingleShot(true);
    Handshake result = Handshake::Silent;
    QObject::connect(&link, &DeviceLink::cloudSessionChanged, &loop, [&](CloudSessionEvent event) {
        result = event == CloudSessionEvent::Accepted ? Handshake::Accepted : Handshake::Refused;
        loop.quit();
    });
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    patience.start(ms);
    loop.exec();
    return result;
}

// Runs the event loop until the link reports the end of the transfer, or
// `stalledMs` pass without it reporting any progress. False on the stall.
bool waitForTransfer(DeviceLink& link, int stalledMs) {
    if (!link.outcome().running()) return true;
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    bool ok = true;
    QObject::connect(&link, &DeviceLink::transferEnded, &loop, &QEventLoop::quit);
    QObject::connect(&link, &DeviceLink::transferProgressed, &stall, [&] { stall.start(stalledMs); });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        ok = false;
        loop.quit();
    });
    stall.start(stalledMs);
    loop.exec();
    return ok;
}

// The texts the run showed, in order, then (on a failure) one line that says
// what happened in words a user can act on.
int reportRun(const std::vector<std::string>& shown, bool ok, const std::string& why) {
    if (ok) {
        for (const auto& m : shown) std::cout << m << '\n';
        return kOk;
    }
    for (const auto& m : shown) std::cerr << "dalv54ctl: " << m << '\n';
    return failed(why.empty() ? "the transfer failed" : why);
}

int cmdTransfer(Transfer kind, const std::vector<std::string>& args, int argc, char** argv) {
    TransferArgs ta;
    if (auto err = parseTransfer(args, ta)) return usageError(*err);
    const bool fileRequired = kind == Transfer::Read || kind == Transfer::Write;
    if (fileRequired ? ta.positional.size() != 1 : ta.positional.size() > 1)
        return usageError(fileRequired ? "one FILE is required" : "at most one FILE");
    if (kind == Transfer::Restart && !ta.yes) return usageError("restart asks for confirmation: add --yes");
    if ((kind == Transfer::Restart || kind == Transfer::Resync) && ta.section)
        return usageError("--section is for read and write");
    if ((kind == Transfer::Restart || kind == Transfer::Resync) && ta.fast)
        return usageError("--fast is for read and write");
    if (kind != Transfer::Write && ta.verify) return usageError("--verify is for write");
    if (ta.cloud)
        if (auto err = takePassword(ta)) return *err;

    QCoreApplication app(argc, argv);
    ConsoleView view(ta.yes);
    Editor ed(view, diagnosticStream());
    DeviceLink link(ed, view, view, diagnosticStream());
    link.setPacing(ta.fast ? Pacing::Fast : Pacing::Normal);
    link.setVerifyAfterWrite(ta.verify);

    const std::string file = ta.positional.empty() ? std::string() : ta.positional[0];
    std::unique_ptr<TDataRec> rec;
    std::error_code ec;
    // read saves FILE after a transfer that may take a minute. It does not
    // hold the file's lock that long (a set would give up waiting); it takes
    // the lock to save, and refuses to save over a change made meanwhile.
    std::optional<std::string> readFrom;
    if (kind == Transfer::Read && std::filesystem::exists(file, ec)) readFrom = readRegularFile(file);
    if (!file.empty() && (kind != Transfer::Read || readFrom)) {
        rec = openConfiguration(file);
    } else {
        rec = newConfiguration();
    }
    TreeNode* top = ed.addConfiguration(std::move(rec));
    auto* cfg = top->section.config;

    if (ta.cloud) {
        view.loginUser = ta.user;
        view.loginPassword = ta.password;
        view.loginUid = ta.uid;
        if (::isatty(STDIN_FILENO)) view.askPassword = promptPassword;
        link.setSessionSetup([&ta](CloudSession& s) {
            if (ta.host) s.Host = *ta.host;
            s.Port = ta.tlsPort;
            if (ta.cafile) s.CAFile = *ta.cafile;
            // The console asks nobody: an unverified relay is refused unless
            // --insecure says otherwise.
            const bool insecure = ta.insecure;
            s.OnCertificateProblem = [insecure](const CertificateProblem& p) {
                if (!insecure)
                    std::cerr << "dalv54ctl: the certificate of " << p.host << " could not be verified: " << p.reason
                              << " (SHA-256 " << p.sha256 << "); use --cafile FILE to trust it, or --insecure\n";
                return insecure;
            };
        });
        link.chooseConnection(kRemoteConnection);
        ed.setCurrentNode(top);
        link.connectChosen();
        // The login holds its own copy now.
        if (ta.password) wipe(*ta.password);
        if (view.loginPassword) wipe(*view.loginPassword);
        if (!link.cloudSession()) return kFailed;  // the login was refused; it said why
        const std::string relay = link.cloudSession()->Host + ":" + std::to_string(link.cloudSession()->Port);
        if (!link.connected())
            return reportRun(view.messages(), false, "the cloud relay " + relay + " could not be reached");
        // The relay's answer to the opening handshake comes on its own.
        switch (waitForHandshake(link, kCloudAnswerMs)) {
            case Handshake::Accepted: break;
            case Handshake::Refused:
                return reportRun(view.messages(), false, "the cloud relay " + relay + " refused the connection");
            case Handshake::Silent:
                return reportRun(view.messages(), false, "the cloud relay " + relay + " did not answer");
        }
    } else {
        link.chooseConnection(ta.port);
        link.connectChosen();
        if (!link.serialPort() || !link.serialPort()->isOpen()) return failed(link.lastPortError());
    }

    if (kind == Transfer::Restart || kind == Transfer::Resync) {
        // Neither waits for an answer: done once the command went out.
        const Outcome sent = kind == Transfer::Restart ? link.restartBoard() : link.resyncBoard();
        return sent == Outcome::Succeeded ? kOk : failed("the restart was not confirmed");
    }

    const std::size_t before = view.messages().size();
    if (ta.section) {
        TreeNode* node = nodeOfField(ed.tree(), top, *ta.section);
        view.selectTreeNode(node);
        ed.selectNode(node);
        if (kind == Transfer::Read)
            link.readSection();
        else
            link.writeSection();
    } else {
        view.selectTreeNode(top);
        ed.setCurrentNode(top);
        if (kind == Transfer::Read)
            link.startReadAll();
        else
            link.startWriteAll();
    }
    // The run ends when the engine says so: over the cloud that is when the
    // answer to the last request is in, not when it was sent. A board that
    // stops answering over the cloud ends it here; on the serial line every
    // exchange has its own timeout.
    const bool answered = waitForTransfer(link, ta.cloud ? kCloudAnswerMs : kSerialStallMs);
    view.finishProgress();
    const std::vector<std::string> shown(view.messages().begin() + static_cast<std::ptrdiff_t>(before),
                                         view.messages().end());
    if (!answered)
        return reportRun(shown, false,
                         "no answer from the board within " + std::to_string(kCloudAnswerMs / 1000) + " s");
    const TransferOutcome& out = link.outcome();
    if (out.result == Outcome::Mismatch) printDifferences(link.readBack().differences());
    if (!out.succeeded()) return reportRun(shown, false, out.reason());

    if (kind == Transfer::Read) {
        const FileLock lock = FileLock::acquire(file);
        const bool exists = std::filesystem::exists(file, ec);
        if (exists != readFrom.has_value() || (readFrom && readRegularFile(file) != *readFrom))
            return reportRun(shown, false,
                             "'" + file + "' was changed by another program during the transfer; it was not saved");
        cfg->NameFile.assignKeep(absolutePath(file));
        saveConfiguration(*cfg, file);
    }
    return reportRun(shown, true, {});
}

}  // namespace

namespace {

int runCommand(const std::string& cmd, const std::vector<std::string>& args, int argc, char** argv) {
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::cout << kUsageText;
        return kOk;
    }
    if (cmd == "--version") {
        std::cout << "dalv54ctl " << DALV_VERSION << '\n';
        return kOk;
    }
    try {
        if (cmd == "new") return cmdNew(args);
        if (cmd == "show") return cmdShow(args);
        if (cmd == "events") return cmdEvents(args);
        if (cmd == "set") return cmdSet(args);
        if (cmd == "diff") return cmdDiff(args);
        if (cmd == "export") return cmdExport(args);
        if (cmd == "import") return cmdImport(args);
        if (cmd == "read") return cmdTransfer(Transfer::Read, args, argc, argv);
        if (cmd == "write") return cmdTransfer(Transfer::Write, args, argc, argv);
        if (cmd == "restart") return cmdTransfer(Transfer::Restart, args, argc, argv);
        if (cmd == "resync") return cmdTransfer(Transfer::Resync, args, argc, argv);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return usageError("unknown command '" + cmd + "'");
}

// Flushes standard output; false, with errno set, when some of it could not
// be written (a full disk, a closed pipe, a read-only descriptor).
bool standardOutputWritten() {
    errno = 0;
    std::cout.flush();
    // Flushed again even after an earlier failure, which sets errno anew.
    const bool flushed = std::fflush(stdout) == 0;
    return flushed && std::cout && !std::ferror(stdout);
}

// Overwrites the value of each --password in the program's own arguments,
// which the process list shows, once they were copied.
void hidePasswordArguments(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--password") == 0) std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
}

}  // namespace

}  // namespace dalv::ctl

using namespace dalv::ctl;
using namespace dalv::configdb;
using namespace dalv::cloud;
using namespace dalv::link;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    hidePasswordArguments(argc, argv);
    if (args.empty()) return usageError("no command given");
    const std::string cmd = args[0];
    args.erase(args.begin());
    int status = runCommand(cmd, args, argc, argv);
    // Output that did not arrive is a failure of every command; for diff,
    // whose 1 means "they differ", it is 2.
    if (!standardOutputWritten()) {
        const int err = errno;
        std::cerr << "dalv54ctl: cannot write the standard output"
                  << (err ? std::string(": ") + std::strerror(err) : "") << '\n';
        status = cmd == "diff" ? kUsage : std::max(status, kFailed);
    }
    return status;
}
