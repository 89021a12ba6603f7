// `quorvaine-cli read` through the PC/SC reader library against a bare C
// program making the same six PC/SC calls (bare_read.c), both reading the
// same virtual card, which answers at once, in a private pcscd
// (PcscTestBed.h). Each round runs every program once, in an order of its
// own, so that a slow spell of the machine falls on all of them alike; the
// medians over the rounds are compared, wall time and processor time (user
// and system, the program's own and its threads').
//
//   pcsc_cli_read_bench [--rounds N] [NAME=LIBRARY_FOLDER]...
//
// Each NAME=FOLDER runs the command line with the ACSR2032.DLL of that
// folder (LD_LIBRARY_PATH), to compare two builds of the library in one run;
// with none, "cli" is the library built beside it.
#include "PcscTestBed.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Stop(const std::string &why) {
    std::fprintf(stderr, "pcsc_cli_read_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::vector<double> wallMs, processorMs;
};

// Runs it once, its output thrown away; stops the benchmark if it fails.
void RunOnce(Program &program) {
    std::vector<char *> argv, envp;
    for (std::string &each : program.argv)
        argv.push_back(each.data());
    argv.push_back(nullptr);
    for (std::string &each : program.environment)
        envp.push_back(each.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        Stop("cannot start " + program.argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        Stop("lost " + program.argv[0]);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Stop(program.name + " failed: status " + std::to_string(status));
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    program.wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    program.processorMs.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 30;
    std::vector<std::pair<std::string, std::string>> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1)
                Stop("--rounds takes a count from 1");
        } else if (const auto equals = argument.find('=');
                   equals != std::string::npos && equals > 0) {
            libraries.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        } else {
            Stop("usage: pcsc_cli_read_bench [--rounds N] [NAME=LIBRARY_FOLDER]...");
        }
    }
    if (libraries.empty())
        libraries.emplace_back("cli", PCSC_READER_FOLDER);

    PcscTestBed bed;
    bed.StartService();
    bed.InsertCard(0, "1234");
    // No settings file of the user's: the first reader, the defaults.
    const std::string home = (bed.Folder() / "home").string();
    const std::vector<std::string> common = {"HOME=" + home, "PATH=/usr/bin:/bin",
                                             std::string("PCSCLITE_CSOCK_NAME=") +
                                                 std::getenv("PCSCLITE_CSOCK_NAME")};

    std::vector<Program> programs;
    programs.push_back({"bare C", {BARE_READ_PROGRAM}, common, {}, {}});
    programs.push_back({"bare C+C++rt", {BARE_READ_CXX_RUNTIME_PROGRAM}, common, {}, {}});
    for (const auto &[name, folder] : libraries) {
        Program cli{name, {CLI_PROGRAM, "read"}, common, {}, {}};
        cli.environment.push_back("LD_LIBRARY_PATH=" + folder);
        programs.push_back(cli);
    }

    // A first round unmeasured: files into the page cache, pcscd warmed up.
    for (Program &program : programs) {
        RunOnce(program);
        program.wallMs.clear();
        program.processorMs.clear();
    }
    std::mt19937 shuffle(12345);
    std::vector<std::size_t> order(programs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::size_t each : order)
            RunOnce(programs[each]);
    }

    const double bareWall = Median(programs[0].wallMs);
    const double bareProcessor = Median(programs[0].processorMs);
    std::printf("%d interleaved rounds; medians, and ratios to the bare C program\n", rounds);
    std::printf("%-12s %10s %10s %12s %10s\n", "program", "wall ms", "ratio", "processor ms",
                "ratio");
    for (const Program &program : programs) {
        const double wall = Median(program.wallMs);
        const double processor = Median(program.processorMs);
        std::printf("%-12s %10.3f %10.3f %12.3f %10.3f\n", program.name.c_str(), wall,
                    wall / bareWall, processor, processor / bareProcessor);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
