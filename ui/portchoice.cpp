/*
 * Builds the entries of the connect drop-down from the link's port list and the remembered typed
 * paths, decides whether a port can still be chosen, and keeps the last port and the typed paths
 * in QSettings. A typed path reaches the drop-down only when it names an existing device file that
 * no listed port already names. OtherPortDialog makes the same existence check before it lets OK
 * close the dialog.
 */
#include "ui/portchoice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "devicelink/devicelink.h"

namespace dalv::ui {
using namespace dalv::link;

namespace {

const char* const kLastPortKey = "connection/lastPort";
const char* const kTypedPortsKey = "connection/typedPorts";

bool listed(const QString& port, const std::vector<PortEntry>& ports) {
    // A typed path matches a listed port by either its port name or its device name, so the same
    // device is never shown twice.
    return std::any_of(ports.begin(), ports.end(), [&](const PortEntry& p) {
        return port == QString::fromStdString(p.portName) || port == QString::fromStdString(p.deviceName);
    });
}

// A typed path names a device file; a bare name is looked for under /dev,
// where the serial port opens it.
bool deviceExists(const QString& path) {
    // A bare name such as "ttyUSB0" is checked as "/dev/ttyUSB0"; a directory counts as no device.
    const QFileInfo info(path.startsWith('/') ? path : "/dev/" + path);
    return info.exists() && !info.isDir();
}

}  // namespace

std::vector<ConnectEntry> connectEntries(const std::vector<PortEntry>& choices, const QStringList& typed) {
    std::vector<ConnectEntry> entries;
    std::vector<PortEntry> ports;
    // The remote connection is held back here so that it can be placed after "Other Port...".
    for (const PortEntry& c : choices)
        if (c.portName != kRemoteConnection) ports.push_back(c);
    for (const PortEntry& p : ports)
        entries.push_back({QString::fromStdString(portLabel(p)), QString::fromStdString(p.portName)});
    for (const QString& path : typed)
        if (!listed(path, ports) && deviceExists(path)) entries.push_back({path, path});
    entries.push_back({kOtherPortCaption, {}});
    // Three choices, one of them the remote connection, leave two ports; the sizes then differ, so
    // the remote entry is appended last.
    if (ports.size() != choices.size()) entries.push_back({kRemoteConnection, kRemoteConnection});
    return entries;
}

bool portPresent(const QString& port, const std::vector<PortEntry>& ports) {
    // An empty name and the remote connection are never present, even if a device file of that
    // name exists.
    return !port.isEmpty() && port != kRemoteConnection && (listed(port, ports) || deviceExists(port));
}

QString lastPort(const QSettings& settings) { return settings.value(kLastPortKey).toString(); }

void rememberLastPort(QSettings& settings, const QString& port) { settings.setValue(kLastPortKey, port); }

QStringList typedPorts(const QSettings& settings) { return settings.value(kTypedPortsKey).toStringList(); }

void rememberTypedPort(QSettings& settings, const QString& path) {
    QStringList paths = typedPorts(settings);
    // Typing "b" into ["a", "b"] gives ["b", "a"], and only the newest kTypedPortsKept paths are
    // stored.
    paths.removeAll(path);
    paths.prepend(path);
    settings.setValue(kTypedPortsKey, paths.mid(0, kTypedPortsKept));
}

OtherPortDialog::OtherPortDialog(const QStringList& remembered, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Other Port");
    box_ = new QComboBox(this);
    box_->setEditable(true);
    // Typed text is never added to the list here; the remembered paths change only through
    // rememberTypedPort.
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->addItems(remembered);
    box_->lineEdit()->setPlaceholderText("/dev/ttyUSB0");
    box_->setMinimumContentsLength(32);
    auto* hint =
        new QLabel("Any serial device or pseudo-terminal, for example /dev/pts/7 or /dev/serial/by-id/…", this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &OtherPortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OtherPortDialog::reject);

    auto* form = new QFormLayout;
    form->addRow("Device path:", box_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

QString OtherPortDialog::path() const { return box_->currentText().trimmed(); }

void OtherPortDialog::accept() {
    // With an empty path, OK does nothing and the dialog stays open, without a message.
    if (path().isEmpty()) return;
    if (!deviceExists(path())) {
        QMessageBox::warning(this, windowTitle(), "No such device: " + path());
        return;
    }
    QDialog::accept();
}

}  // namespace dalv::ui
