// Choosing the serial port: the entries of the connect button's drop-down,
// the port remembered between runs, the device paths typed into "Other
// Port..." and the small dialog asking for one.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "devicelink/serialport.h"

class QComboBox;
class QSettings;

namespace dalv::ui {

// One entry of the drop-down: its caption and what the device link is
// given when it is chosen (empty for "Other Port...").
struct ConnectEntry {
    QString label;
    QString connection;
    bool operator==(const ConnectEntry&) const = default;
};

inline constexpr const char* kOtherPortCaption = "Other Port...";
// How many typed device paths are remembered.
inline constexpr int kTypedPortsKept = 8;

// The drop-down from the link's choices (the ports, then the remote
// connection): the ports by name, the remembered typed paths that exist and
// are not listed already, "Other Port...", then the remote connection.
std::vector<ConnectEntry> connectEntries(const std::vector<link::PortEntry>& choices, const QStringList& typed);

// Whether `port` (a listed port's name, a device path, or a name under
// /dev) can be chosen now.
bool portPresent(const QString& port, const std::vector<link::PortEntry>& listed);

// The port of the last successful connect, and the typed paths, most recent
// first.
QString lastPort(const QSettings& settings);
void rememberLastPort(QSettings& settings, const QString& port);
QStringList typedPorts(const QSettings& settings);
void rememberTypedPort(QSettings& settings, const QString& path);

// Asks for a device path, offering the remembered ones. OK is refused, with
// a message, while the path names no existing device.
class OtherPortDialog : public QDialog {
    Q_OBJECT
public:
    explicit OtherPortDialog(const QStringList& remembered, QWidget* parent = nullptr);

    QString path() const;
    QComboBox* pathBox() const { return box_; }

    void accept() override;

private:
    QComboBox* box_ = nullptr;
};

}  // namespace dalv::ui
