// Writing an output file (a font, a sheet) whole or not at all, and reading
// an input whole (read_whole, at the end).
//
// A regular file is replaced: the new content goes to a file made in the
// same directory, which takes the old file's place only when complete,
// keeping its permission bits, so a failed or interrupted run leaves the old
// file as it was and nothing beside it. The new file is unnamed (O_TMPFILE)
// until then, so that not even SIGKILL leaves it behind; where the file
// system cannot make one, or the process cannot link one (no /proc, and
// neither Linux 6.10 nor CAP_DAC_READ_SEARCH), it has a temporary name from
// the start, which the signals that end a process remove. Symbolic links
// are followed by the kernel, with its protections, and followed again here
// to find the name to replace, which needs no /proc. A path that names a
// descriptor the process already holds (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor at its current
// position; other files that are not regular (FIFOs, devices) are opened
// and written directly.
//
// Only where the directory takes no new file, or refuses the rename (a
// sticky directory and a file of another owner that the user may write), is
// a regular file rewritten in place, after its new size has been reserved,
// so that a full disk still leaves it whole.
//
// Failures end the run through fatal_io or fatal, naming path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sheetcut {

// Owns an open file descriptor and closes it when it goes out of scope, so
// a failure can be reported (the reporters read errno at once) and the run
// ended without closing by hand on every path. close() closes at once and
// says whether that worked, where a late write error may show.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

void write_output_file(const std::string& path, const std::uint8_t* data, std::int64_t size);

// The rest of the file open on fd, read whole, the inputs' one reader.
// Where check_start is given, it is shown the first start_bytes bytes (all
// of them, where the file is shorter) before anything more is read, so
// that a file that is not what it should be, or a stream without end,
// costs no more. A file of more than limit bytes ends the run with
// too_large (a regular file before it is read); that and read errors are
// about name.
struct WholeRead {
    std::int64_t limit;
    std::string too_large;
    std::size_t start_bytes = 0;
    std::function<void(std::span<const std::uint8_t>)> check_start = {};
};
std::vector<std::uint8_t> read_whole(int fd, const std::string& name, const WholeRead& how);

// Opens a placeholder on each of descriptors 0, 1 and 2 that is closed, so
// that no file the run opens gets one of their numbers and a diagnostic or
// a trace written there ends up in an output file. The placeholder fails
// reads and writes as the closed descriptor would (EBADF). Called first by
// each program.
void open_standard_descriptors();

// The descriptor that path names when it is one this process holds open:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> held_descriptor(const std::string& path);

}  // namespace sheetcut
