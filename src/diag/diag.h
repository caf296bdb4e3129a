// Failures, warnings and the -v trace.
//
// Every failure of a run is a Failure: what it concerns (a path, "standard
// output", or nothing) and what is wrong. The reporters below throw one;
// run_reported, the one exit path, writes it to standard error as
// "PROGRAM: SUBJECT: MESSAGE" and turns it into the process status, so
// nothing but main ever ends the process and a test or fuzz harness can
// catch a Failure like any other value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace sheetcut {

// The name that begins every diagnostic: "sheetcut" unless another
// program of the family sets its own.
const char* program_name();
void set_program_name(const char* name);

struct Failure {
    std::string subject;  // what the failure concerns; empty when nothing
    std::string message;
    // A usage block: written as it stands, without the program name.
    bool usage = false;

    // "PROGRAM: SUBJECT: MESSAGE\n", or the usage block.
    std::string text() const;
};

// Ends the run with MESSAGE about nothing in particular.
[[noreturn]] void fatal(std::string_view message);
// Ends the run with FORMAT, whose "%s" stands for SUBJECT: "%s: MESSAGE"
// (the form every caller uses) is MESSAGE about SUBJECT.
[[noreturn]] void fatal(std::string_view format, std::string_view subject);
// Text formatted by printf's rules, for messages and reports.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// fatal with a formatted message.
[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with the error text of errno, about SUBJECT (may be empty).
[[noreturn]] void fatal_io(std::string_view subject);
// Ends the run with a usage block, its lines each ended by a line feed.
[[noreturn]] void fail_usage(std::string block);

// "PROGRAM: SUBJECT: MESSAGE" on standard error, the run going on; SUBJECT
// may be empty.
void warn(std::string_view subject, std::string_view message);

// Runs body; a Failure without a subject that comes out of it is about
// SUBJECT, and so is running out of memory: for code that works on bytes
// and does not know where they came from.
void about(const std::string& subject, const std::function<void()>& body);

// Runs body and returns the exit status it ends with: 0 when it returns, or
// 1 after writing the Failure that ended it. Running out of memory anywhere
// is reported like a failed allocation.
int run_reported(const std::function<void()>& body);

// The trace: buffered text for standard output. Lines are collected in one
// large buffer and written out in big blocks, so that -v on a large sheet
// costs little more than the conversion itself.
class Trace {
public:
    void text(std::string_view s);
    void ch(char c);
    void dec(std::int64_t v);
    // Lower-case hex of the 32-bit pattern of v, zero-padded to width.
    void hex(std::uint32_t v, int width = 0);
    // Room for n more bytes, to be filled by the caller and then committed.
    char* reserve(std::size_t n);
    void commit(std::size_t n) { used_ += n; }
    void flush();
    // Ends the run with "standard output: ERROR" after the first failure to
    // write the trace.
    void check();
    // Where flush writes; standard output unless a test redirects it.
    void set_stream(std::FILE* stream);

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    void make_room(std::size_t n);
    std::string buf_;
    std::size_t used_ = 0;
    std::FILE* stream_ = stdout;
    int error_ = 0;  // errno of the first failed write
};

// The process-wide trace. Callers write to it only while Verbose is set.
Trace& trace_out();

// Formatted trace line, for the lines that are written once per run.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sheetcut
