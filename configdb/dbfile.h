// The .mc file: the raw 15940-byte image of one TDataRec, nothing before or
// after it.
//
// Every failure to load or save is thrown, to be caught where the command
// began and shown: an I/O failure as std::system_error with the system's
// message, a file that was read but is no configuration of this layout as
// ConfigurationRefused ("Old DataBase").
//
// Paths are used exactly as given: a blank at either end is part of the name.
// Only regular files are read or replaced; anything else (a FIFO, a device,
// a socket) is refused at once with "not a regular file" instead of being
// opened, which for a FIFO would wait for a writer forever.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "configdb/record.h"

namespace dalv::configdb {

// A file that was read but holds no configuration this program takes (a .mc
// file of another size or layout, a JSON text that cannot be imported);
// what() says why, in the words shown to the user.
class ConfigurationRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ConfigurationRefused ("Old DataBase") unless `rec` carries this
// layout's version, "1.00".
void requireCurrentLayout(const TDataRec& rec);

// The error of a path that names something other than a regular file; its
// message is "not a regular file".
std::error_code notRegularFileError();

// Writes the record to `path` with writeFileReplacing.
void saveConfiguration(const TDataRec& rec, const std::string& path);

// Writes `bytes` to the file `path`. The content goes to a temporary file
// beside the target that then replaces it, so a failed write leaves the
// previous file whole and no temporary file behind (a signal that ends the
// process included, as far as a handler can). The file it replaces must be
// one the process may write ("Permission denied" otherwise, as a direct write
// would say); the new file keeps that file's permissions and, where the
// process may set them, its owner and group. A new file gets mode 0600. A
// symbolic link is replaced through its target.
void writeFileReplacing(const std::string& path, std::string_view bytes);

// Size of the regular file `path` in bytes.
std::int64_t regularFileSize(const std::string& path);

// The configuration stored in `path`, every byte as it is there. Refused
// (ConfigurationRefused, "Old DataBase") when the file is not 15940 bytes
// long or does not carry layout version "1.00".
std::unique_ptr<TDataRec> loadConfiguration(const std::string& path);

// An advisory lock (flock) on a configuration file, held for a whole read,
// change and save, so that two programs changing one file at once do not
// lose each other's edit: the second waits for the first and then reads what
// the first saved. Saving replaces the file, so the lock is taken on the file
// the path names once the lock is held, never on one it used to name.
class FileLock {
public:
    // How long acquire waits for another holder by default.
    static constexpr std::chrono::milliseconds kWait{5000};

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Locks the file `path` names, waiting up to `wait` while another program
    // holds it; thrown when it is still held then ("... is being changed by
    // another program"), or the file cannot be opened. When no file exists
    // there is nothing to protect and no lock is taken.
    static FileLock acquire(const std::string& path, std::chrono::milliseconds wait = kWait);

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The whole content of the regular file `path`.
std::string readRegularFile(const std::string& path);

// Removes from both ends every character with a code of 32 or less: the
// space and the control characters below it (DEL and the C1 controls stay).
std::string trimSpacesAndControls(const std::string& s);

}  // namespace dalv::configdb
