#include "configdb/dbfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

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

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string TrimBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

void save_db(const TDataRec* MRec, const std::string& filename) {
    const std::string name = TrimBlanks(filename);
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

    std::string tmp = target + ".XXXXXX";
    Fd out;
    out.fd = ::mkstemp(tmp.data());
    if (out.fd < 0) throwErrno("Cannot create file \"" + name + "\"");

    try {
        // The new file gets the old one's permissions, or the usual ones for
        // a new file (0666 less the umask).
        struct stat st {};
        mode_t mode;
        if (::stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(out.fd, mode) != 0) throwErrno("Cannot create file \"" + name + "\"");

        writeAll(out.fd, reinterpret_cast<const std::uint8_t*>(MRec), sizeof(TDataRec), name);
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
    Fd dir;
    dir.fd = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
}

std::int64_t GetFileSize(const std::string& p_sFilePath) {
    Fd in;
    in.fd = ::open(p_sFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throwErrno("Cannot open file \"" + p_sFilePath + "\"");
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) throwErrno("Cannot open file \"" + p_sFilePath + "\"");
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        throwErrno("Cannot open file \"" + p_sFilePath + "\"");
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool load_db(TDataRec* MRec, const std::string& filename) {
    if (GetFileSize(filename) != static_cast<std::int64_t>(sizeof(TDataRec))) return false;

    Fd in;
    in.fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throwErrno("Cannot open file \"" + filename + "\"");

    // Read into a buffer first: a refused file leaves MRec as it was.
    std::vector<std::uint8_t> buf(sizeof(TDataRec) + 1);
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t r = ::read(in.fd, buf.data() + got, buf.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            throwErrno("Cannot read file \"" + filename + "\"");
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // The file changed size between the measurement and the read.
    if (got != sizeof(TDataRec)) return false;

    TDataRec tmp;
    std::memcpy(&tmp, buf.data(), sizeof(TDataRec));
    if (tmp.DBVersion.Len != 4 || std::memcmp(tmp.DBVersion.Data, DBVER, 4) != 0) return false;
    std::memcpy(MRec, &tmp, sizeof(TDataRec));
    return true;
}
