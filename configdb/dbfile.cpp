#include "configdb/dbfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace dalv::configdb {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Why a file of another size or layout is refused.
constexpr const char* kOldDataBase = "Old DataBase";

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "dalv54-file"; }
    std::string message(int) const override { return "not a regular file"; }
};

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Throws unless `st` describes a regular file. A directory keeps the
// system's own message.
void requireRegular(const struct stat& st, const std::string& what) {
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        throwErrno(what);
    }
    throw std::system_error(notRegularFileError(), what);
}

// Opens `path` for reading, refusing anything but a regular file before it
// could block: the type is checked before the open, the open itself does not
// wait (O_NONBLOCK), and the opened file is checked again in case the path
// changed in between.
Fd openRegular(const std::string& path, struct stat& st) {
    const std::string what = "Cannot open file \"" + path + "\"";
    if (::stat(path.c_str(), &st) != 0) throwErrno(what);
    requireRegular(st, what);
    Fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd < 0) throwErrno(what);
    if (::fstat(in.fd, &st) != 0) throwErrno(what);
    requireRegular(st, what);
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throwErrno(what);
    return in;
}

// Reads up to `limit` bytes; fewer only at the end of the file.
std::string readUpTo(int fd, std::size_t limit, const std::string& path) {
    std::string buf;
    char chunk[16384];
    while (buf.size() < limit) {
        const ssize_t r = ::read(fd, chunk, std::min(sizeof chunk, limit - buf.size()));
        if (r < 0) {
            if (errno == EINTR) continue;
            throwErrno("Cannot read file \"" + path + "\"");
        }
        if (r == 0) break;
        buf.append(chunk, static_cast<std::size_t>(r));
    }
    return buf;
}

void writeAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& name) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throwErrno("Cannot write \"" + name + "\"");
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// The temporary file a save is writing, for the signal handler below. Saves
// run one at a time (the window saves on its one GUI thread).
char gPendingTemp[4096];
volatile std::sig_atomic_t gHavePendingTemp = 0;

extern "C" void removePendingTempAndEnd(int sig) {
    if (gHavePendingTemp) ::unlink(gPendingTemp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// While a temporary file exists, a signal that ends the process removes it
// first, and passing the file size limit makes the write fail with EFBIG
// (SIGXFSZ ignored) instead of ending the process, so the ordinary cleanup
// runs. Signals the program handles or ignores itself are left alone.
class PendingTemp {
public:
    explicit PendingTemp(const std::string& path) {
        if (path.size() >= sizeof gPendingTemp) return;
        std::memcpy(gPendingTemp, path.c_str(), path.size() + 1);
        gHavePendingTemp = 1;
        for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGXFSZ}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction now {};
            now.sa_handler = sig == SIGXFSZ ? SIG_IGN : removePendingTempAndEnd;
            sigemptyset(&now.sa_mask);
            if (::sigaction(sig, &now, nullptr) == 0) saved_[count_++] = {sig, old};
        }
    }
    ~PendingTemp() {
        for (int i = 0; i < count_; ++i) ::sigaction(saved_[i].first, &saved_[i].second, nullptr);
        gHavePendingTemp = 0;
    }
    PendingTemp(const PendingTemp&) = delete;
    PendingTemp& operator=(const PendingTemp&) = delete;

private:
    std::pair<int, struct sigaction> saved_[6];
    int count_ = 0;
};

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void requireCurrentLayout(const TDataRec& rec) {
    if (rec.DBVersion.Len != 4 || std::memcmp(rec.DBVersion.Data, DBVER, 4) != 0)
        throw ConfigurationRefused(kOldDataBase);
}

std::error_code notRegularFileError() {
    static const FileErrorCategory category;
    return {1, category};
}

std::string trimSpacesAndControls(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

void saveConfiguration(const TDataRec& rec, const std::string& path) {
    writeFileReplacing(path, {reinterpret_cast<const char*>(&rec), sizeof(TDataRec)});
}

void writeFileReplacing(const std::string& name, std::string_view bytes) {
    if (name.empty()) {
        errno = ENOENT;
        throwErrno("Cannot create file \"\"");
    }

    // A symbolic link is replaced through its target, so the link stays.
    std::string target = name;
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    // Only a regular file is replaced: a rename would put the new content in
    // the place of a FIFO or a device. The rename needs only the folder's
    // permission, so the file's own is checked as a direct write would.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        requireRegular(st, "Cannot create file \"" + name + "\"");
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            throwErrno("Cannot create file \"" + name + "\"");
    }

    std::string tmp = target + ".XXXXXX";
    Fd out(::mkstemp(tmp.data()));
    if (out.fd < 0) throwErrno("Cannot create file \"" + name + "\"");
    const PendingTemp pending(tmp);

    try {
        // The new file takes the place of the old one: its owner, group and
        // permissions, as far as this process may give them. A new file is
        // the owner's alone (a configuration carries the board's login).
        mode_t mode = 0600;
        if (exists) {
            mode = st.st_mode & 07777;
            if (::fchown(out.fd, st.st_uid, st.st_gid) != 0) {
                // Not the owner's any more: no set-id bits for the new one.
                mode &= ~mode_t{S_ISUID | S_ISGID};
                if (::fchown(out.fd, static_cast<uid_t>(-1), st.st_gid) != 0) mode &= 0777;
            }
        }
        if (::fchmod(out.fd, mode) != 0) throwErrno("Cannot create file \"" + name + "\"");

        writeAll(out.fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), name);
        if (::fsync(out.fd) != 0) throwErrno("Cannot write \"" + name + "\"");
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) throwErrno("Cannot write \"" + name + "\"");
        if (::rename(tmp.c_str(), target.c_str()) != 0) throwErrno("Cannot create file \"" + name + "\"");
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }

    // Make the rename itself durable; a failure here loses nothing.
    Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

std::int64_t regularFileSize(const std::string& path) {
    struct stat st {};
    openRegular(path, st);
    return static_cast<std::int64_t>(st.st_size);
}

std::unique_ptr<TDataRec> loadConfiguration(const std::string& path) {
    // One open for the measurement and the read, so both see the same file.
    struct stat st {};
    const Fd in = openRegular(path, st);
    if (st.st_size != static_cast<off_t>(sizeof(TDataRec))) throw ConfigurationRefused(kOldDataBase);

    // One byte more than a record tells a file that grew since it was
    // measured.
    const std::string buf = readUpTo(in.fd, sizeof(TDataRec) + 1, path);
    if (buf.size() != sizeof(TDataRec)) throw ConfigurationRefused(kOldDataBase);

    auto rec = std::make_unique<TDataRec>();
    std::memcpy(rec.get(), buf.data(), sizeof(TDataRec));
    requireCurrentLayout(*rec);
    return rec;
}

std::string readRegularFile(const std::string& path) {
    struct stat st {};
    const Fd in = openRegular(path, st);
    return readUpTo(in.fd, static_cast<std::size_t>(-1), path);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

FileLock FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    for (;;) {
        struct stat st {};
        Fd f;
        try {
            f = openRegular(path, st);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::no_such_file_or_directory) return {};
            throw;
        }
        while (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) throwErrno("Cannot lock \"" + path + "\"");
            if (Clock::now() >= deadline)
                throw std::runtime_error("\"" + path + "\" is being changed by another program; try again later");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A save may have put a new file in its place while this one waited:
        // then lock that one instead.
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            FileLock lock;
            lock.fd_ = f.fd;
            f.fd = -1;
            return lock;
        }
    }
}

}  // namespace dalv::configdb
