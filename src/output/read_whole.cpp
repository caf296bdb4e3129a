/*
 * Reads an input whole. It first reads the bytes the caller's check asks to see, then checks a
 * regular file's length against the limit, then reads the rest in 64 KiB chunks, each checked
 * against the limit before it is kept.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/diag.h"
#include "output/output.h"

namespace sheetcut {
namespace {

// Reads up to n bytes; fewer only at the end of the file.
std::size_t read_up_to(int fd, std::uint8_t* out, std::size_t n, const std::string& name) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fatal_io(name);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::vector<std::uint8_t> read_whole(int fd, const std::string& name, const WholeRead& how) {
    // With start_bytes 0 nothing is read here, and check_start, where given, sees an empty span.
    std::vector<std::uint8_t> bytes(how.start_bytes);
    bytes.resize(read_up_to(fd, bytes.data(), bytes.size(), name));
    if (how.check_start) how.check_start(bytes);
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > how.limit) fatal("%s: " + how.too_large, name);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[1 << 16];
    // A stream has no length to check beforehand, so the limit is checked on the total as each
    // chunk comes.
    while (const std::size_t n = read_up_to(fd, chunk, sizeof chunk, name)) {
        if (static_cast<std::int64_t>(bytes.size() + n) > how.limit) fatal("%s: " + how.too_large, name);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

}  // namespace sheetcut
