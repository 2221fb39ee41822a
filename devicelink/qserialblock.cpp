// SerialLine over QSerialPort, used blocking on the calling thread.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "configdb/dbfile.h"
#include "devicelink/serialport.h"

namespace dalv::link {
using namespace dalv::configdb;

namespace {

// A substring test that ignores case. Each char is cast to unsigned char before tolower, so
// negative chars stay within tolower's valid range.
bool containsNoCase(const std::string& text, const std::string& part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The run of digits starting at `i` (moved past it), without leading zeros.
std::string_view number(std::string_view s, std::size_t& i) {
    const std::size_t begin = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // Leading zeros are then stripped while more than one digit remains, so "007" becomes "7" and
    // "0" stays "0".
    std::string_view n = s.substr(begin, i - begin);
    while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
    return n;
}

// Name order with runs of digits compared as numbers.
bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::string_view na = number(a, i), nb = number(b, j);
            // With leading zeros gone, a longer run is the larger number, so length decides first;
            // runs of equal length then compare as text, which matches numeric order. Example:
            // ttyS2 against ttyS10 compares "2" (size 1) with "10" (size 2), so ttyS2 comes first.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
        } else {
            // Other characters compare by their char value, so upper and lower case differ here.
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Once a name runs out, the one with fewer characters left is smaller, so a prefix sorts
    // first. Names that differ only in leading zeros (ttyS07, ttyS7) give false both ways and
    // count as equivalent.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::string portLabel(const PortEntry& port) {
    const std::string description = trimSpacesAndControls(port.description);
    const std::string manufacturer = trimSpacesAndControls(port.manufacturer);
    const std::string serial = trimSpacesAndControls(port.serialNumber);
    std::string about = description;
    // The manufacturer is put in front only when the description does not already contain it,
    // ignoring case. With no description, the manufacturer alone is used.
    if (!manufacturer.empty() && !containsNoCase(description, manufacturer))
        about = description.empty() ? manufacturer : manufacturer + " " + description;
    std::string label = port.portName;
    if (!about.empty()) label += " - " + about;
    if (!serial.empty()) label += " (" + serial + ")";
    return label;
}

void orderPorts(std::vector<PortEntry>& ports) {
    // A stable sort, so ports that compare as equivalent keep the order in which the system listed
    // them.
    std::stable_sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) {
        // Returning a.usb when the two differ puts USB adapters ahead of the other ports.
        if (a.usb != b.usb) return a.usb;
        return naturalLess(a.portName, b.portName);
    });
}

std::vector<PortEntry> listSerialPorts() {
    std::vector<PortEntry> out;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        const QString location = p.systemLocation();
        // A port counts as USB when Qt reports a vendor identifier, when its device path contains
        // "usb" in any case, or when its name starts with ttyACM.
        out.push_back({.deviceName = location.toStdString(),
                       .portName = p.portName().toStdString(),
                       .description = p.description().toStdString(),
                       .manufacturer = p.manufacturer().toStdString(),
                       .serialNumber = p.serialNumber().toStdString(),
                       .usb = p.hasVendorIdentifier() || location.contains("usb", Qt::CaseInsensitive) ||
                              p.portName().startsWith("ttyACM")});
    }
    orderPorts(out);
    return out;
}

namespace {

class QtSerialLine final : public SerialLine {
public:
    bool connect(const std::string& name) override {
        // Closing first and clearing the leftover bytes and the error lets connect be called again
        // on the same object without stale data from the previous port.
        port_.close();
        leftover_.clear();
        error_.clear();
        // A port name (ttyUSB0) or a device path (/dev/ttyUSB0, /dev/pts/3).
        port_.setPortName(QString::fromStdString(name));
        if (!port_.open(QIODevice::ReadWrite)) {
            // describe reads port_.error(), so it must run right after the failed open, before
            // anything else changes that error.
            error_ = describe(name);
            return false;
        }
        // Discards whatever is queued in either direction before the line is used.
        port_.clear(QSerialPort::AllDirections);
        port_.setDataTerminalReady(true);
        port_.setRequestToSend(true);
        // Modem lines a pseudo-terminal lacks are not an error of the line.
        port_.clearError();
        return true;
    }

    void configure(const SerialLineSettings& line) override {
        // Settings given to a closed port are ignored.
        if (!port_.isOpen()) return;
        port_.setBaudRate(line.baud);
        port_.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits));
        port_.setParity(line.parity == Parity::Even  ? QSerialPort::EvenParity
                        : line.parity == Parity::Odd ? QSerialPort::OddParity
                                                     : QSerialPort::NoParity);
        port_.setStopBits(line.stopBits == StopBits::Two ? QSerialPort::TwoStop : QSerialPort::OneStop);
        port_.setFlowControl(line.flow == FlowControl::Hardware   ? QSerialPort::HardwareControl
                             : line.flow == FlowControl::Software ? QSerialPort::SoftwareControl
                                                                  : QSerialPort::NoFlowControl);
        port_.clearError();
    }

    // Negative sizes become 0, which Qt takes as an unlimited read buffer.
    void setReceiveBufferSize(int bytes) override { port_.setReadBufferSize(std::max(bytes, 0)); }

    void send(const std::uint8_t* data, std::size_t n) override {
        if (!port_.isOpen() || n == 0) return;
        port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(n));
        // Waits in steps of up to one second until Qt's write queue is empty. A step that times
        // out ends the wait, so a stalled port returns with bytes still queued.
        while (port_.bytesToWrite() > 0)
            if (!port_.waitForBytesWritten(1000)) break;
    }

    int receive(std::uint8_t* buffer, int max, int timeoutMs) override {
        if (!port_.isOpen() || max <= 0) return 0;
        port_.clearError();
        int count = 0;
        while (count < max) {
            // Bytes left over from an earlier chunk are served first, before the port is waited on
            // again.
            if (leftover_.empty()) {
                // timeoutMs bounds each wait for new data, not the whole call; the loop ends at
                // the first wait that gets nothing.
                if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeoutMs)) break;
                const QByteArray chunk = port_.readAll();
                if (chunk.isEmpty()) break;
                leftover_.insert(leftover_.end(), chunk.begin(), chunk.end());
            }
            // Example: with max 1 and a 5-byte chunk, one byte is copied and four stay in
            // leftover_, and the next four calls return them without waiting on the port.
            const int take = std::min<int>(max - count, static_cast<int>(leftover_.size()));
            std::copy_n(leftover_.begin(), take, buffer + count);
            leftover_.erase(leftover_.begin(), leftover_.begin() + take);
            count += take;
            // Stops early on a real port error. TimeoutError only means a wait ran out and does
            // not stop the loop.
            if (port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError) break;
        }
        return count;
    }

    void flush() override {
        if (port_.isOpen()) port_.flush();
    }

    bool isOpen() const override { return port_.isOpen(); }
    std::string lastError() const override { return error_; }

private:
    std::string describe(const std::string& name) const {
        // A bare port name becomes a /dev path for the access and existence checks below.
        const QString path = port_.portName().startsWith('/') ? port_.portName() : "/dev/" + port_.portName();
        switch (port_.error()) {
            case QSerialPort::PermissionError: {
                // Qt reports a port that another program holds (its lock file
                // or exclusive open) as a permission error too; when we may
                // read and write the device, that is what it is.
                if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
                    return "Cannot open " + name + ": the port is busy (another program is using it)";
                QString msg = "Cannot open " + QString::fromStdString(name) + ": permission denied";
                // The dialout hint is added only when the device file exists.
                if (QFileInfo::exists(path)) msg += " (add the user to the 'dialout' group and log in again)";
                return msg.toStdString();
            }
            case QSerialPort::DeviceNotFoundError: return "Cannot open " + name + ": no such port";
            case QSerialPort::OpenError: return "Cannot open " + name + ": the port is already open";
            default: return "Cannot open " + name + ": " + port_.errorString().toStdString();
        }
    }

    QSerialPort port_;
    // Bytes read from the port that receive has not yet handed out.
    std::deque<std::uint8_t> leftover_;
    std::string error_;
};

}  // namespace

// Each call gives a new, unopened line; send and receive do nothing until connect succeeds.
std::unique_ptr<SerialLine> createSerialPort() { return std::make_unique<QtSerialLine>(); }

}  // namespace dalv::link
