#include "output/output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diag/diag.h"

namespace sheetcut {
namespace {

bool write_all(int fd, const std::uint8_t* data, std::int64_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The named temporary file of a replacement, removed by the handler of a
// signal that ends the run while it exists. Kept as plain bytes, since the
// handler may only make async-signal-safe calls.
char temp_name[PATH_MAX + 128];
volatile sig_atomic_t temp_exists = 0;

// The signals that end a process unless handled and that come from outside
// it: from a terminal, kill, a timer or a limit. SIGABRT is among them, as
// abort() ends the run with it. The faults a program causes itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are left alone: after
// one, nothing is to be trusted.
sigset_t ending_signals() {
    static constexpr int kSent[] = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSent) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

void remove_temp_and_end(int sig, siginfo_t* info, void*) {
    // A write past the file size limit: the kernel signals the writer, and
    // the write then fails with EFBIG, which is reported like any failed
    // write, removing the file.
    if (sig == SIGXFSZ && (info->si_code == SI_KERNEL || (info->si_code == SI_USER && info->si_pid == ::getpid())))
        return;
    if (temp_exists) ::unlink(temp_name);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);  // delivered as the handler returns, as the signal would have been
}

// The ending signals held back for the life of the object.
struct Blocked {
    Blocked() {
        const sigset_t set = ending_signals();
        ::sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~Blocked() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;
    sigset_t old;
};

// Handles the ending signals for the whole of a write: a temporary file is
// removed, and a write past the file size limit fails with EFBIG instead of
// ending the run, whatever is written. The signals a caller ignores (nohup)
// stay ignored.
class SignalGuard {
public:
    SignalGuard() {
        struct sigaction handler{};
        handler.sa_sigaction = remove_temp_and_end;
        handler.sa_flags = SA_SIGINFO;
        handler.sa_mask = ending_signals();
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sigismember(&handler.sa_mask, sig) != 1) continue;
            ::sigaction(sig, nullptr, &saved_[sig]);
            if (saved_[sig].sa_handler != SIG_IGN) ::sigaction(sig, &handler, nullptr);
        }
    }
    ~SignalGuard() {
        const sigset_t handled = ending_signals();
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&handled, sig) == 1) ::sigaction(sig, &saved_[sig], nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    struct sigaction saved_[NSIG]{};
};

// Gives the unnamed file open on fd the name name. Linking the descriptor
// itself needs Linux 6.10 or CAP_DAC_READ_SEARCH, linking through /proc a
// mounted /proc; where neither works, the call fails with ENOENT.
bool link_unnamed(int fd, const char* name) {
    if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// A temporary name beside the file it will replace, removed unless it is
// renamed into place: a named temporary file, or an unnamed one linked.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { remove(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates a new file beside the one at dir + base. Returns the
    // descriptor, or -1 with errno set.
    int create(const std::string& dir, const std::string& base) {
        return make_name(dir, base,
                         [](const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    }

    // Links the unnamed file open on fd beside the one at dir + base;
    // false with errno set.
    bool link(int fd, const std::string& dir, const std::string& base) {
        return make_name(dir, base, [fd](const char* name) { return link_unnamed(fd, name) ? 0 : -1; }) == 0;
    }

    // Renames the temporary file to target; false with errno set.
    bool rename_to(const std::string& target) {
        Blocked blocked;
        if (::rename(temp_name, target.c_str()) != 0) return false;
        temp_exists = 0;
        return true;
    }

    void remove() {
        Blocked blocked;
        const int error = errno;
        if (temp_exists) ::unlink(temp_name);
        temp_exists = 0;
        errno = error;
    }

private:
    // Tries make on names after base with a random suffix until one is
    // free; make returns -1 with errno set or what this returns.
    template <typename Make>
    int make_name(const std::string& dir, std::string base, Make make) {
        if (base.size() > 64) base.resize(64);  // keep within the name limit
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto stamp = static_cast<unsigned long>(std::time(nullptr)) ^
                               (static_cast<unsigned long>(::getpid()) << 16) ^ (++counter * 2654435761u);
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", stamp & 0xffffffffUL);
            const std::string name = dir + "." + base + suffix;
            if (name.size() >= sizeof temp_name) {
                errno = ENAMETOOLONG;
                return -1;
            }
            // The name is recorded only once the file is ours: a signal in
            // between must not remove a file another program made.
            Blocked blocked;
            const int made = make(name.c_str());
            if (made >= 0) {
                std::memcpy(temp_name, name.c_str(), name.size() + 1);
                temp_exists = 1;
            }
            if (made >= 0 || errno != EEXIST) return made;
        }
        return -1;
    }
};

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name that path leads to once its symbolic links are followed, here
// rather than through /proc, which may not be mounted: a relative link is
// read from the directory that holds it. The directories on the way are
// left to the kernel. The name found may not exist: a dangling link's
// target.
std::string resolve_links(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return at;
            fatal_io(path);
        }
        if (!S_ISLNK(st.st_mode)) return at;
        char target[PATH_MAX];
        const ssize_t n = links < kMaxLinks ? ::readlink(at.c_str(), target, sizeof target) : (errno = ELOOP, -1);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
            if (n >= 0) errno = ENAMETOOLONG;
            fatal_io(path);
        }
        const std::string next(target, static_cast<std::size_t>(n));
        at = next.starts_with('/') ? next : directory_of(at) + next;
    }
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void report_replaced(const std::string& path) {
    fatal("%s: was replaced by another file during the run; left as it is.", path);
}

// Writes data through a descriptor the process holds, at its position.
void write_stream(int fd, const std::string& path, const std::uint8_t* data, std::int64_t size) {
    if (!write_all(fd, data, size)) fatal_io(path);
}

// Devices and FIFOs.
void write_direct(const std::string& path, const std::uint8_t* data, std::int64_t size) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0 || !write_all(file.get(), data, size) || !file.close()) fatal_io(path);
}

// Rewrites the regular file open on file. The space for the new content is
// reserved before a byte changes, so running out of it leaves the old
// content whole; where the file system cannot reserve, the write goes
// ahead unreserved. The old content is overwritten and only then cut to the
// new length.
void write_in_place(Descriptor& file, const std::string& path, const std::uint8_t* data, std::int64_t size) {
    const int fd = file.get();
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        fatal_io(path);
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, static_cast<std::size_t>(size - done), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            fatal_io(path);
        }
        done += n;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || !file.close()) fatal_io(path);
}

// How the new file is made: unnamed (O_TMPFILE) and linked only when
// complete, so that no end of the process leaves it behind, or under a
// temporary name from the start, where the file system or the process
// cannot make or link an unnamed file.
enum class Made { Unnamed, Named };

// How putting a new file in place ended, when it did not end the run.
enum class Outcome { Done, WriteInPlace, TryNamed };

// Makes the file that goes at target, replacing the file old or where
// there is none (old null), and puts it there. Failures name path.
Outcome put_new_file(Made made, const std::string& path, const std::string& target, const struct stat* old,
                     const std::uint8_t* data, std::int64_t size) {
    const std::string dir = directory_of(target);
    const std::string base = target.substr(dir.size());
    TempFile temp;
    Descriptor out(made == Made::Unnamed
                       ? ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                       : temp.create(dir, base));
    if (out.get() < 0) {
        // EISDIR: a kernel that does not know O_TMPFILE.
        if (made == Made::Unnamed && (errno == EOPNOTSUPP || errno == EISDIR)) return Outcome::TryNamed;
        // A directory that takes no new file.
        if (old != nullptr && (errno == EACCES || errno == EPERM)) return Outcome::WriteInPlace;
        fatal_io(path);
    }
    // The new file keeps the old one's permission bits.
    if (!write_all(out.get(), data, size) || (old != nullptr && ::fchmod(out.get(), old->st_mode & 07777) != 0))
        fatal_io(path);
    // A named file is closed here, where a late write error shows; an
    // unnamed one is linked through its descriptor.
    if (made == Made::Named && !out.close()) fatal_io(path);
    // Replace only the file the path led to when the run began, and make a
    // new one only where there is still none.
    struct stat now{};
    const bool found = ::lstat(target.c_str(), &now) == 0;
    if (old != nullptr ? !found || !same_file(now, *old) : found || errno != ENOENT) report_replaced(path);
    // The ending signals wait from here to the rename, so that none leaves
    // a linked unnamed file behind; one that comes meanwhile ends the run
    // with the new file in place.
    const Blocked blocked;
    if (made == Made::Unnamed) {
        // A new file takes its name at once (a name made meanwhile stays);
        // one replacing another is linked beside it, then renamed over it.
        const bool linked = old != nullptr ? temp.link(out.get(), dir, base) : link_unnamed(out.get(), target.c_str());
        if (!linked && errno == ENOENT) return Outcome::TryNamed;
        if (!linked && errno == EEXIST) report_replaced(path);
        if (!linked) fatal_io(path);
        if (old == nullptr) return Outcome::Done;
    }
    if (temp.rename_to(target)) return Outcome::Done;
    // A sticky directory lets only the owner replace a file, though others
    // may be allowed to write it.
    if (old != nullptr && errno == EPERM) return Outcome::WriteInPlace;
    fatal_io(path);
}

Outcome put_new_file(const std::string& path, const std::string& target, const struct stat* old,
                     const std::uint8_t* data, std::int64_t size) {
    const Outcome outcome = put_new_file(Made::Unnamed, path, target, old, data, size);
    return outcome == Outcome::TryNamed ? put_new_file(Made::Named, path, target, old, data, size) : outcome;
}

// Where a dangling link at path leads. The kernel makes the file through
// the link, so that its protections apply, and the file must then be the
// one at the end of the links followed here; it is removed again, and the
// new file made there whole like any new file. The ending signals wait
// meanwhile, so that none leaves the empty file behind.
std::string link_target(const std::string& path) {
    const Blocked blocked;
    const Descriptor made(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    struct stat st{};
    if (made.get() < 0 || ::fstat(made.get(), &st) != 0) fatal_io(path);
    const std::string target = resolve_links(path);
    struct stat found{};
    // A file with content was not made here: one appeared meanwhile.
    if (!S_ISREG(st.st_mode) || st.st_size != 0 || ::lstat(target.c_str(), &found) != 0 || !same_file(found, st))
        report_replaced(path);
    ::unlink(target.c_str());
    return target;
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, fd itself: the ones below are open. A
        // descriptor of a path only, which cannot be read or written: the
        // run meets it as it would the closed one.
        if (::open("/", O_PATH) < 0) fatal_io("/");
    }
}

std::optional<int> held_descriptor(const std::string& path) {
    static constexpr struct {
        const char* name;
        int fd;
    } kStandard[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
    int fd = -1;
    for (const auto& s : kStandard)
        if (path == s.name) fd = s.fd;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) != 0 || path.size() == n) continue;
        const char* first = path.c_str() + n;
        const char* last = path.c_str() + path.size();
        int value = -1;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last && *first != '-') fd = value;
    }
    if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return std::nullopt;
    return fd;
}

void write_output_file(const std::string& path, const std::uint8_t* data, std::int64_t size) {
    const SignalGuard signals;
    if (const auto fd = held_descriptor(path)) return write_stream(*fd, path, data, size);
    // stat and open follow links in the kernel, which refuses the links
    // that fs.protected_symlinks guards against.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) fatal_io(path);
        struct stat link{};
        const bool dangling = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        put_new_file(path, dangling ? link_target(path) : path, nullptr, data, size);
        return;
    }
    if (!S_ISREG(st.st_mode)) return write_direct(path, data, size);
    // Opening it refuses a file the user may not write, and holds the file
    // for a write in place.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) fatal_io(path);
    if (put_new_file(path, resolve_links(path), &st, data, size) == Outcome::WriteInPlace)
        write_in_place(file, path, data, size);
}

}  // namespace sheetcut
