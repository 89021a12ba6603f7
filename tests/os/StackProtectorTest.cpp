// The stack protector of the Windows builds (os/StackProtectorWindows.cpp),
// seen from outside stack_protector_probe, built with the project's hardening
// beside this test: each check's failure ends the probe with the status
// Windows gives its own stack-cookie failures and says why on standard error,
// and each module's guard is random at every start.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

struct ProbeRun {
    DWORD status = 0;
    std::string output;
    std::string error;
};

std::string FileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file of the test's working folder the probe inherits as `stream`.
HANDLE InheritedFile(const std::string &path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the probe beside this program with `mode`, its standard output and
// error into files (Wine's helper processes would hold a pipe open).
ProbeRun RunProbe(const std::string &mode) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    EXPECT_TRUE(length > 0 && length < sizeof self);
    std::string probe(self, length);
    probe = probe.substr(0, probe.find_last_of('\\') + 1) + "stack_protector_probe.exe";
    const std::string stem = "stack-protector-" + std::to_string(GetCurrentProcessId()) + "-" + mode;
    const std::string outputPath = stem + ".out", errorPath = stem + ".err";

    ProbeRun run;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = InheritedFile(outputPath);
    startup.hStdError = InheritedFile(errorPath);
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + probe + "\" " + mode;
    const bool started = startup.hStdOutput != INVALID_HANDLE_VALUE &&
                         startup.hStdError != INVALID_HANDLE_VALUE &&
                         CreateProcessA(probe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    EXPECT_TRUE(started) << probe << ": " << GetLastError();
    if (started) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0)
            << "the probe did not end within 30 s";
        TerminateProcess(process.hProcess, 1); // nothing if it has ended
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &run.status));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    run.output = FileText(outputPath);
    run.error = FileText(errorPath);
    DeleteFileA(outputPath.c_str());
    DeleteFileA(errorPath.c_str());
    return run;
}

struct Failure {
    const char *mode;
    const char *line;
};

void PrintTo(const Failure &failure, std::ostream *stream) {
    *stream << failure.mode;
}

class StackProtectorFailure : public testing::TestWithParam<Failure> {};

TEST_P(StackProtectorFailure, EndsTheProcessAsAStackCookieFailureWithItsLineOnStandardError) {
    if (std::string(GetParam().mode) == "overflow" && !PROBE_FORTIFIED)
        GTEST_SKIP() << "the probe's calls are not fortified in this build (_FORTIFY_SOURCE)";
    const ProbeRun run = RunProbe(GetParam().mode);
    char status[16];
    std::snprintf(status, sizeof status, "0x%08lX", run.status);
    EXPECT_STREQ(status, "0xC0000409");
    EXPECT_EQ(run.error, GetParam().line);
    EXPECT_EQ(run.output, "");
}

const Failure failures[] = {
    {"smash", "*** stack smashing detected ***: terminated\r\n"},
    {"overflow", "*** buffer overflow detected ***: terminated\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Checks, StackProtectorFailure, testing::ValuesIn(failures),
                         [](const auto &info) { return std::string(info.param.mode); });

// The program's guard and its DLL's, as the probe printed them.
struct Guards {
    unsigned long long program = 0;
    unsigned long long library = 0;
};

Guards GuardsOfOneStart() {
    const ProbeRun run = RunProbe("guards");
    EXPECT_EQ(run.status, 0u) << run.error;
    Guards guards;
    int end = 0;
    const int digits = 2 * sizeof(void *);
    EXPECT_EQ(std::sscanf(run.output.c_str(), "%llx %llx\r\n%n", &guards.program, &guards.library,
                          &end),
              2);
    EXPECT_EQ(run.output.size(), 2u * digits + 3) << run.output;
    EXPECT_EQ(static_cast<std::size_t>(end), run.output.size()) << run.output;
    return guards;
}

TEST(StackProtectorGuard, IsSetAndDrawnAnewAtEveryStartInTheProgramAndInItsDll) {
    const Guards first = GuardsOfOneStart();
    const Guards second = GuardsOfOneStart();
    EXPECT_NE(first.program, 0u);
    EXPECT_NE(first.library, 0u);
    EXPECT_NE(first.program, first.library);
    EXPECT_NE(first.program, second.program);
    EXPECT_NE(first.library, second.library);
}

} // namespace
