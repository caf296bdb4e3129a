/*
 * Turns every failure into a thrown Failure that run_reported writes and converts to an exit
 * status, and buffers the -v trace for standard output. The reporters build the Failure, and about
 * fills in a missing subject as it passes out. run_reported flushes pending trace text before the
 * report and again at the end, so trace lines come ahead of the message on a shared terminal.
 * Trace keeps one buffer, allocated on first use and flushed when full, and remembers the first
 * write error until check raises it.
 */
#include "diag/diag.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

namespace sheetcut {
namespace {

const char* current_program = "sheetcut";

// Diagnostics go straight to standard error, whose results are
// deliberately not examined (the run ends with status 1 whatever happens
// to the message).
void put_err(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
}

void write_report(const std::string& text) {
    // Trace lines written before the report go out first, so that a
    // terminal shows them ahead of it.
    trace_out().flush();
    put_err(text);
    std::fflush(stderr);
}

std::string lead(std::string_view subject, std::string_view message) {
    std::string text = current_program;
    text += ": ";
    if (!subject.empty()) {
        text += subject;
        text += ": ";
    }
    text += message;
    return text;
}

}  // namespace

const char* program_name() {
    return current_program;
}

void set_program_name(const char* name) {
    // Stores the pointer itself, not a copy, so name must stay valid for as long as diagnostics
    // can be written.
    current_program = name;
}

std::string Failure::text() const {
    return usage ? message : lead(subject, message) + "\n";
}

void fatal(std::string_view message) {
    throw Failure{"", std::string(message)};
}

// A format that begins with "%s: " is split: fatal("%s: Unexpected end of file.", "a.bmp") throws
// subject "a.bmp" and message "Unexpected end of file.". Any other format has its first "%s"
// replaced by subject inside the message and keeps an empty subject, so an enclosing about can
// still supply one.
void fatal(std::string_view format, std::string_view subject) {
    constexpr std::string_view kAbout = "%s: ";
    if (format.substr(0, kAbout.size()) == kAbout)
        throw Failure{std::string(subject), std::string(format.substr(kAbout.size()))};
    std::string message(format);
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, subject);
    throw Failure{"", message};
}

namespace {

// The first vsnprintf only measures and uses up args, so the copy feeds the second call.
// text.size() + 1 lets vsnprintf put its terminating zero in the string's own end slot. For "%d"
// with 42, n is 2 and text becomes "42"; a negative n from an encoding error gives an empty
// string.
std::string vformat(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

}  // namespace

std::string strprintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void fatalf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    fatal(text);
}

// errno is read when this runs, so call it before anything else can change errno.
void fatal_io(std::string_view subject) {
    throw Failure{std::string(subject), std::strerror(errno)};
}

void fail_usage(std::string block) {
    throw Failure{"", std::move(block), true};
}

void warn(std::string_view subject, std::string_view message) {
    write_report(lead(subject, message) + "\n");
}

void about(const std::string& subject, const std::function<void()>& body) {
    try {
        body();
    } catch (Failure& failure) {
        // The caught object is changed in place and rethrown, so an inner about's subject wins
        // over an outer one, and a usage block never gets a subject.
        if (failure.subject.empty() && !failure.usage) failure.subject = subject;
        throw;
    } catch (const std::bad_alloc&) {
        throw Failure{subject, std::strerror(ENOMEM)};
    }
}

// Flushing after either outcome keeps buffered trace text from being lost; a trace write error
// recorded by that flush is not reported here.
int run_reported(const std::function<void()>& body) {
    int status = 0;
    try {
        body();
    } catch (const Failure& failure) {
        write_report(failure.text());
        status = 1;
    } catch (const std::bad_alloc&) {
        write_report(lead("", std::strerror(ENOMEM)) + "\n");
        status = 1;
    }
    trace_out().flush();
    return status;
}

// Flushes whatever is buffered, then grows the buffer only when it is too small; it never shrinks.
// The first call, on an empty buffer, sizes it to kCapacity (1 MiB), and a single 3 MiB text grows
// it to exactly 3 MiB.
void Trace::make_room(std::size_t n) {
    if (buf_.size() - used_ >= n) return;
    flush();
    // Allocated on first use: a run without -v never pays for it.
    if (buf_.size() < n || buf_.size() < kCapacity) buf_.resize(std::max(n, kCapacity));
}

// The pointer stays valid only until the next call that can flush or grow the buffer; commit at
// most n bytes.
char* Trace::reserve(std::size_t n) {
    make_room(n);
    return buf_.data() + used_;
}

void Trace::text(std::string_view s) {
    std::memcpy(reserve(s.size()), s.data(), s.size());
    commit(s.size());
}

void Trace::ch(char c) {
    *reserve(1) = c;
    commit(1);
}

void Trace::dec(std::int64_t v) {
    char digits[24];
    int n = 0;
    // Work on the magnitude in unsigned arithmetic: -INT64_MIN would overflow.
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    // One byte more than the digit count leaves room for the minus sign.
    char* out = reserve(static_cast<std::size_t>(n) + 1);
    std::size_t k = 0;
    if (v < 0) out[k++] = '-';
    while (n > 0) out[k++] = digits[--n];
    commit(k);
}

void Trace::hex(std::uint32_t v, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kDigits[v & 0xf];
        v >>= 4;
    } while (v != 0);
    // Width pads but never truncates: hex(0x1f, 4) gives "001f", while hex(0x12345, 2) gives
    // "12345".
    const int pad = width > n ? width - n : 0;
    char* out = reserve(static_cast<std::size_t>(pad + n));
    std::size_t k = 0;
    for (int i = 0; i < pad; ++i) out[k++] = '0';
    while (n > 0) out[k++] = digits[--n];
    commit(k);
}

void Trace::flush() {
    // The buffer is emptied even when the write fails, so that text is dropped. error_ keeps only
    // the first failure's errno, and uses EIO when errno is zero.
    const bool written = used_ == 0 || std::fwrite(buf_.data(), 1, used_, stream_) == used_;
    used_ = 0;
    if ((std::fflush(stream_) != 0 || !written) && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void Trace::check() {
    if (error_ == 0) return;
    errno = error_;
    fatal_io("standard output");
}

void Trace::set_stream(std::FILE* stream) {
    flush();
    stream_ = stream;
}

Trace& trace_out() {
    // Built on the first call, so every caller shares one buffer and one error state.
    static Trace instance;
    return instance;
}

void trace(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // The text is formatted into a temporary string first and then copied into the buffer.
    trace_out().text(vformat(format, args));
    va_end(args);
}

}  // namespace sheetcut
