// Fault injection on the output stage: every file-system call that writes
// the font is made to fail in turn. Each failure must end the run with
// status 1 and a message naming the font path and the error, leave an
// existing font byte for byte as it was, and leave no temporary file. The
// font is made as an unnamed file where the file system makes one
// (UnnamedFile), else under a temporary name (FaultInjection, where the
// shim refuses unnamed files as such a file system does).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "support.h"

using test::Bytes;
using test::Grid;

namespace {

struct Call {
    std::string kind;
    int nth = 0;     // among the calls of its kind, from 1
    std::string arg;
};

std::vector<Call> read_log(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<Call> calls;
    std::map<std::string, int> counts;
    for (std::string line; std::getline(in, line);) {
        Call c;
        std::istringstream words(line);
        words >> c.kind;
        std::getline(words, c.arg);
        c.nth = ++counts[c.kind];
        calls.push_back(c);
    }
    return calls;
}

// The calls from the first open for writing to the rename that ends it.
std::vector<Call> output_stage(const std::vector<Call>& calls) {
    std::vector<Call> stage;
    bool started = false;
    for (const Call& c : calls) {
        started = started || (c.kind == "open" && c.arg.size() >= 2 && c.arg.substr(c.arg.size() - 2) == " 1");
        if (started) stage.push_back(c);
        if (started && c.kind == "rename") break;
    }
    return stage;
}

struct Error {
    const char* name;
    int value;
};

// A likely error for each call: a full disk for an open or a write, a
// refusal for a rename, an I/O error for the rest.
Error error_for(const std::string& kind) {
    if (kind == "open" || kind == "write") return {"ENOSPC", ENOSPC};
    if (kind == "rename") return {"EACCES", EACCES};
    return {"EIO", EIO};
}

class FaultInjection : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Grid g(64, 64);
        for (int i = 0; i < 64; ++i) g.at(i, i) = 1;
        dir_.write("in.bmp", test::make_bmp(g));
    }
    // The shim preloaded, with the settings of the fixture and env.
    std::vector<std::string> shim(const std::vector<std::string>& env) const {
        std::vector<std::string> all = {"LD_PRELOAD=" FAULTFS_LIB};
        all.insert(all.end(), mode_.begin(), mode_.end());
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }
    test::RunResult run(const std::vector<std::string>& env) {
        return test::run_sheetcut({"-s8,8", "-o0,3f", "in.bmp", "out.fnt"}, dir_.path(""), shim(env));
    }
    std::vector<std::string> entries() const { return dir_.entries(); }
    test::ScratchDir dir_;
    // Unnamed files refused, as a file system without them refuses them:
    // these tests meet the named temporary file.
    std::vector<std::string> mode_ = {"FAULTFS_TMPFILE=EOPNOTSUPP"};
};

TEST_P(FaultInjection, EveryFailingCallLeavesTheFontAsItWas) {
    const bool existing = GetParam();
    const Bytes old = {'o', 'l', 'd'};
    auto reset = [&] {
        std::filesystem::remove(dir_.path("out.fnt"));
        if (existing) dir_.write("out.fnt", old);
    };
    reset();
    ASSERT_EQ(run({"FAULTFS_LOG=" + dir_.path("calls.log").string()}).status, 0);
    const std::vector<Call> stage = output_stage(read_log(dir_.path("calls.log")));
    std::filesystem::remove(dir_.path("calls.log"));
    const Bytes fresh = test::read_file(dir_.path("out.fnt"));
    ASSERT_EQ(fresh.size(), 32u + 64 * 8);
    ASSERT_GE(stage.size(), 4u);  // open, write, close, rename at least
    ASSERT_EQ(stage.back().kind, "rename");

    const std::vector<std::string> clean =
        existing ? std::vector<std::string>{"in.bmp", "out.fnt"} : std::vector<std::string>{"in.bmp"};
    int failed_runs = 0;
    for (const Call& c : stage) {
        reset();
        const Error error = error_for(c.kind);
        const std::string fault = c.kind + ":" + std::to_string(c.nth) + ":" + error.name;
        const test::RunResult r = run({"FAULTFS_FAIL=" + fault});
        const std::string what = fault + " (" + c.arg + ")";
        ++failed_runs;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, std::string("sheetcut: out.fnt: ") + std::strerror(error.value) + "\n") << what;
        if (existing) {
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")), old) << what;
        }
        EXPECT_EQ(entries(), clean) << what;
    }
    EXPECT_EQ(failed_runs, static_cast<int>(stage.size()));
}

// A directory that refuses a new file (EACCES, EPERM) gets an existing font
// written in place; a new font cannot be made there.
TEST_P(FaultInjection, RefusedTemporaryFileFallsBackToWritingInPlace) {
    const bool existing = GetParam();
    const int temp_open = existing ? 3 : 2;  // after the sheet's and the existing font's
    for (const char* error : {"EACCES", "EPERM"}) {
        std::filesystem::remove(dir_.path("out.fnt"));
        if (existing) dir_.write("out.fnt", {'o', 'l', 'd'});
        const test::RunResult r = run({"FAULTFS_FAIL=open:" + std::to_string(temp_open) + ":" + error});
        if (existing) {
            EXPECT_EQ(r.status, 0) << error << r.err;
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")).size(), 32u + 64 * 8) << error;
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"})) << error;
        } else {
            EXPECT_EQ(r.status, 1) << error;
            EXPECT_EQ(r.err, std::string("sheetcut: out.fnt: ") + (error[1] == 'A' ? "Permission denied" : "Operation not permitted") + "\n");
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp"})) << error;
        }
    }
}

// A rename refused with EPERM, as a sticky directory refuses it for a file
// of another owner: the font the user may write is written in place, and
// the temporary file removed.
TEST_P(FaultInjection, RefusedRenameFallsBackToWritingInPlace) {
    const bool existing = GetParam();
    std::filesystem::remove(dir_.path("out.fnt"));
    if (existing) dir_.write("out.fnt", {'o', 'l', 'd', 'e', 'r', ' ', 'a', 'n', 'd', ' ', 'l', 'o', 'n', 'g', 'e', 'r'});
    const test::RunResult r = run({"FAULTFS_FAIL=rename:1:EPERM"});
    if (existing) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::read_file(dir_.path("out.fnt")).size(), 32u + 64 * 8);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "sheetcut: out.fnt: Operation not permitted\n");
    }
    const std::vector<std::string> expected =
        existing ? std::vector<std::string>{"in.bmp", "out.fnt"} : std::vector<std::string>{"in.bmp"};
    EXPECT_EQ(entries(), expected);
}

// Writing in place reserves the new font's space first: a full disk then
// leaves the old font whole.
TEST_F(FaultInjection, FullDiskLeavesAFontWrittenInPlaceWhole) {
    const Bytes old(1000, 'x');
    dir_.write("out.fnt", old);
    const test::RunResult r = run({"FAULTFS_FAIL=open:3:EACCES,fallocate:1:ENOSPC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetcut: out.fnt: No space left on device\n");
    EXPECT_EQ(test::read_file(dir_.path("out.fnt")), old);
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"}));
}

// A run ended by a signal while it writes the temporary file removes the
// file and ends as the signal ends it.
TEST_F(FaultInjection, SignalDuringTheWriteLeavesNoTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        dir_.write("out.fnt", {'o', 'l', 'd'});
        const pid_t pid = test::start_program(SHEETCUT_BIN, {"-s8,8", "-o0,3f", "in.bmp", "out.fnt"}, dir_.path(""),
                                              shim({"FAULTFS_SLOW=20000"}));
        // Wait for the temporary file: the slow write has begun.
        for (int tries = 0; tries < 1000 && entries().size() < 5; ++tries) ::usleep(10000);
        ASSERT_EQ(entries().size(), 5u) << "no temporary file appeared";  // with .stdout and .stderr
        ::kill(pid, sig);
        const test::RunResult r = test::finish_program(pid, dir_.path(""));
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig);
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"})) << strsignal(sig);
        EXPECT_EQ(test::read_file(dir_.path("out.fnt")), (Bytes{'o', 'l', 'd'}));
    }
}

// A write past the file size limit (512 bytes here, the font is 544) is
// reported like any failed write, whether the font replaces a file or goes
// through a descriptor the run holds.
TEST_F(FaultInjection, FileSizeLimitIsAWriteError) {
    test::RunResult r = test::run_shell("ulimit -f 1 && exec \"$SHEETCUT\" -s8,8 -o0,3f in.bmp out.fnt", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetcut: out.fnt: File too large\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp"}));
    r = test::run_shell("ulimit -f 1 && exec \"$SHEETCUT\" -s8,8 -o0,3f in.bmp /dev/stdout > held.fnt", dir_.path(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sheetcut: /dev/stdout: File too large\n");
}

INSTANTIATE_TEST_SUITE_P(ExistingFontOrNot, FaultInjection, testing::Bool());

// The same runs where the file system makes unnamed files, as every local
// one here does.
class UnnamedFile : public FaultInjection {
protected:
    UnnamedFile() { mode_.clear(); }
    // Resets the font: absent, or the given bytes when the test is about an
    // existing one.
    void reset(const Bytes& old) {
        std::filesystem::remove(dir_.path("out.fnt"));
        if (GetParam()) dir_.write("out.fnt", old);
    }
    std::vector<std::string> clean() const {
        return GetParam() ? std::vector<std::string>{"in.bmp", "out.fnt"} : std::vector<std::string>{"in.bmp"};
    }
};

// The calls from the first open for writing to the last link or rename,
// which put the font in place.
std::vector<Call> unnamed_stage(const std::vector<Call>& calls) {
    std::size_t first = calls.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (first == calls.size() && c.kind == "open" && c.arg.ends_with(" 1")) first = i;
        if (c.kind == "linkat" || c.kind == "rename") last = i;
    }
    return first < calls.size() ? std::vector<Call>(calls.begin() + first, calls.begin() + last + 1) : std::vector<Call>{};
}

TEST_P(UnnamedFile, EveryFailingCallLeavesTheFontAsItWas) {
    const Bytes old = {'o', 'l', 'd'};
    reset(old);
    ASSERT_EQ(run({"FAULTFS_LOG=" + dir_.path("calls.log").string()}).status, 0);
    const std::vector<Call> stage = unnamed_stage(read_log(dir_.path("calls.log")));
    std::filesystem::remove(dir_.path("calls.log"));
    ASSERT_EQ(test::read_file(dir_.path("out.fnt")).size(), 32u + 64 * 8);
    // The file is made unnamed in the font's directory and linked by its
    // descriptor: under its name at once when it is new, else under a
    // temporary name that is renamed over the old font.
    std::vector<std::string> kinds;
    for (const Call& c : stage) kinds.push_back(c.kind);
    const std::vector<std::string> expected =
        GetParam() ? std::vector<std::string>{"open", "open", "write", "fchmod", "linkat", "rename"}
                   : std::vector<std::string>{"open", "write", "linkat"};
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(stage[GetParam() ? 1 : 0].arg, " . 1");
    if (GetParam()) {
        EXPECT_TRUE(stage[4].arg.starts_with(" fd ")) << stage[4].arg;
        EXPECT_TRUE(stage[5].arg.ends_with(" out.fnt")) << stage[5].arg;
    } else {
        EXPECT_TRUE(stage[2].arg.starts_with(" fd ") && stage[2].arg.ends_with(" out.fnt")) << stage[2].arg;
    }

    for (const Call& c : stage) {
        reset(old);
        const Error error = error_for(c.kind);
        const std::string fault = c.kind + ":" + std::to_string(c.nth) + ":" + error.name;
        const test::RunResult r = run({"FAULTFS_FAIL=" + fault});
        const std::string what = fault + " (" + c.arg + ")";
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, std::string("sheetcut: out.fnt: ") + std::strerror(error.value) + "\n") << what;
        if (GetParam()) {
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")), old) << what;
        }
        EXPECT_EQ(entries(), clean()) << what;
    }
}

// A directory that refuses the unnamed file (EACCES, EPERM) takes no new
// file at all: an existing font is written in place, a new one cannot be
// made. A refused rename, as a sticky directory refuses it for a font of
// another owner, also leads to the write in place, the linked file removed;
// a refused link of a new font fails the run.
TEST_P(UnnamedFile, RefusalsFallBackToWritingInPlace) {
    const int unnamed_open = GetParam() ? 3 : 2;  // after the sheet's and the existing font's
    const std::string last = GetParam() ? "rename:1:" : "linkat:1:";
    for (const std::string& fault : {"open:" + std::to_string(unnamed_open) + ":EACCES",
                                     "open:" + std::to_string(unnamed_open) + ":EPERM", last + "EPERM"}) {
        reset(Bytes(100, 'x'));
        const test::RunResult r = run({"FAULTFS_FAIL=" + fault});
        if (GetParam()) {
            EXPECT_EQ(r.status, 0) << fault << r.err;
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")).size(), 32u + 64 * 8) << fault;
        } else {
            EXPECT_EQ(r.status, 1) << fault;
            EXPECT_EQ(r.err, std::string("sheetcut: out.fnt: ") +
                                 (fault.ends_with("EACCES") ? "Permission denied" : "Operation not permitted") + "\n")
                << fault;
        }
        EXPECT_EQ(entries(), clean()) << fault;
    }
}

// Where the unnamed file cannot be linked (neither by its descriptor nor
// through /proc: ENOENT both times), or the kernel makes none (EISDIR),
// the font is made under a temporary name instead.
TEST_P(UnnamedFile, UnlinkableFileFallsBackToATemporaryName) {
    reset({'o', 'l', 'd'});
    ASSERT_EQ(run({}).status, 0);
    const Bytes fresh = test::read_file(dir_.path("out.fnt"));
    for (const std::vector<std::string>& setting : {std::vector<std::string>{"FAULTFS_FAIL=linkat:1:ENOENT,linkat:2:ENOENT"},
                                                    std::vector<std::string>{"FAULTFS_TMPFILE=EISDIR"}}) {
        reset({'o', 'l', 'd'});
        std::vector<std::string> env = setting;
        env.push_back("FAULTFS_LOG=" + dir_.path("calls.log").string());
        const test::RunResult r = run(env);
        EXPECT_EQ(r.status, 0) << setting[0] << r.err;
        EXPECT_EQ(test::read_file(dir_.path("out.fnt")), fresh) << setting[0];
        bool renamed_from_temp = false;
        for (const Call& c : read_log(dir_.path("calls.log")))
            renamed_from_temp = renamed_from_temp || (c.kind == "rename" && c.arg.starts_with(" .out.fnt."));
        EXPECT_TRUE(renamed_from_temp) << setting[0];
        std::filesystem::remove(dir_.path("calls.log"));
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"})) << setting[0];
    }
}

INSTANTIATE_TEST_SUITE_P(ExistingFontOrNot, UnnamedFile, testing::Bool());

// Runs sheetcut slowed by the shim and waits until it has begun the call
// named, as its log shows, so that a test acts while the font is written.
class MidWrite : public testing::Test {
protected:
    void SetUp() override {
        Grid g(64, 64);
        for (int i = 0; i < 64; ++i) g.at(i, i) = 1;
        dir_.write("in.bmp", test::make_bmp(g));
        // A signal that dumps core must not leave a core file in the
        // directory.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    // slow is the shim's setting that pauses call.
    pid_t start(bool unnamed, const std::string& slow, const std::string& call, int pause_ms = 20000) {
        const std::filesystem::path log = logs_.path("calls.log");
        std::filesystem::remove(log);
        std::vector<std::string> env = {"LD_PRELOAD=" FAULTFS_LIB, slow + "=" + std::to_string(pause_ms),
                                        "FAULTFS_LOG=" + log.string()};
        if (!unnamed) env.push_back("FAULTFS_TMPFILE=EOPNOTSUPP");
        const pid_t pid = test::start_program(SHEETCUT_BIN, {"-s8,8", "-o0,3f", "in.bmp", "out.fnt"}, dir_.path(""), env);
        for (int tries = 0; tries < 1000; ++tries) {
            for (const Call& c : read_log(log))
                if (c.kind == call) return pid;
            ::usleep(10000);
        }
        ADD_FAILURE() << "the run never began " << call;
        return pid;
    }
    std::vector<std::string> entries() const { return dir_.entries(); }
    test::ScratchDir dir_;
    test::ScratchDir logs_;
};

// Every signal that ends a process, from kill, while the font is written:
// the run ends as the signal ends it, and the directory is left as it was.
// An unnamed file leaves nothing even after SIGKILL, which no handler sees;
// a named one is removed by the handler.
TEST_F(MidWrite, EndingSignalsLeaveTheDirectoryAsItWas) {
    const std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM,  SIGTERM,
                                     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR, SIGRTMIN, SIGRTMAX};
    for (const bool unnamed : {true, false}) {
        std::vector<int> signals = ending;
        if (unnamed) signals.push_back(SIGKILL);
        for (const int sig : signals) {
            const std::string what = std::string(unnamed ? "unnamed, " : "named, ") + strsignal(sig);
            dir_.write("out.fnt", {'o', 'l', 'd'});
            const pid_t pid = start(unnamed, "FAULTFS_SLOW", "write");
            if (!unnamed) {
                EXPECT_EQ(entries().size(), 5u) << what << ": no temporary file";  // with .stdout and .stderr
            }
            ::kill(pid, sig);
            const test::RunResult r = test::finish_program(pid, dir_.path(""));
            EXPECT_EQ(r.status, 128 + sig) << what;
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"})) << what;
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")), (Bytes{'o', 'l', 'd'})) << what;
        }
    }
}

// The unnamed file that replaces a font is linked under a temporary name
// and at once renamed over the font, the ending signals held back from the
// link to the rename: one that comes meanwhile (here while the rename is
// slowed by a second) ends the run once the new font is in place, and no
// temporary name is left.
TEST_F(MidWrite, SignalWhileTheFontIsPutInPlaceWaitsForIt) {
    dir_.write("out.fnt", {'o', 'l', 'd'});
    const pid_t pid = start(true, "FAULTFS_SLOW_RENAME", "rename", 1000);
    EXPECT_EQ(entries().size(), 5u) << "no linked temporary name";  // with .stdout and .stderr
    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::finish_program(pid, dir_.path("")).status, 128 + SIGTERM);
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"}));
    EXPECT_EQ(test::read_file(dir_.path("out.fnt")).size(), 32u + 64 * 8);
}

// A font replaced by another file while the run writes, or made by another
// program at a path that had none, is left as it is, whichever way the new
// font is made.
TEST_F(MidWrite, FileMadeOrReplacedDuringTheRunIsLeftAsItIs) {
    for (const bool unnamed : {true, false}) {
        for (const bool existing : {true, false}) {
            const std::string what = std::string(unnamed ? "unnamed" : "named") + (existing ? ", replaced" : ", made");
            std::filesystem::remove(dir_.path("out.fnt"));
            if (existing) dir_.write("out.fnt", {'o', 'l', 'd'});
            // The write waits a second, time enough to put the other file.
            const pid_t pid = start(unnamed, "FAULTFS_SLOW", "write", 1000);
            dir_.write("other", {'o', 't', 'h', 'e', 'r'});
            std::filesystem::rename(dir_.path("other"), dir_.path("out.fnt"));
            const test::RunResult r = test::finish_program(pid, dir_.path(""));
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, "sheetcut: out.fnt: was replaced by another file during the run; left as it is.\n") << what;
            EXPECT_EQ(test::read_file(dir_.path("out.fnt")), (Bytes{'o', 't', 'h', 'e', 'r'})) << what;
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.bmp", "out.fnt"})) << what;
        }
    }
}

}  // namespace
