// `quorvaine-cli read` through the PC/SC reader library against a bare C
// program making the same six PC/SC calls (bare_read.c), both reading the
// same virtual card, which answers at once, in a private pcscd
// (PcscTestBed.h). Each round runs every program once, in an order of its
// own, so that a slow spell of the machine falls on all of them alike; the
// medians over the rounds are compared, wall time and processor time (user
// and system, the program's own and its threads').
//
//   pcsc_cli_read_bench [--rounds N] [--timeline N] [NAME=LIBRARY_FOLDER]...
//
// Each NAME=FOLDER runs the command line with the ACSR2032.DLL of that
// folder (LD_LIBRARY_PATH), to compare two builds of the library in one run;
// with none, "cli" is the library built beside it.
//
// --timeline N runs every program N more times, after the measured rounds,
// with bench/startup's timeline_preload.c preloaded, and prints the median
// time between the steps it marks: where the programs' time goes. (The
// marks cost a little time of their own, hence runs apart.)
#include "PcscTestBed.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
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
    std::string timeline; // the marks' file, when they are asked for
};

// A line as timeline_preload.c writes them: "MS THREAD WHAT".
void Mark(const std::string &file, const char *what) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::ofstream out(file, std::ios::app);
    out << std::fixed << std::setprecision(3) << now.tv_sec * 1e3 + now.tv_nsec / 1e6 << " - "
        << what << "\n";
    if (!out)
        Stop("cannot write " + file);
}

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
    if (!program.timeline.empty())
        Mark(program.timeline, "spawn");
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
    if (!program.timeline.empty())
        Mark(program.timeline, "exited");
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

// The median time from each step to the next, over the runs in the file;
// a step is the first mark of its name in a run. Steps a run did not reach
// are left out of it.
void PrintTimeline(const Program &program) {
    static const char *const steps[] = {"spawn",
                                        "main",
                                        "dlopen ACSR2032.DLL",
                                        "bound AC_ExchangeAPDU",
                                        "thread-start std",
                                        "join",
                                        "joined",
                                        "exited"};
    std::ifstream in(program.timeline);
    std::vector<std::map<std::string, double>> runs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double ms = 0;
        std::string thread, what, word;
        fields >> ms >> thread;
        while (fields >> word && word.rfind("replies=", 0) != 0)
            what += (what.empty() ? "" : " ") + word;
        if (what == "spawn")
            runs.emplace_back();
        if (!runs.empty())
            runs.back().emplace(what, ms);
    }
    std::printf("\n%s, %zu runs with the marks: median ms from each step to the next\n",
                program.name.c_str(), runs.size());
    const char *from = nullptr;
    for (const char *step : steps) {
        std::vector<double> spans;
        for (const auto &run : runs)
            if (from != nullptr && run.count(from) && run.count(step))
                spans.push_back(run.at(step) - run.at(from));
        if (!spans.empty()) {
            std::printf("  %-24s -> %-24s %8.3f\n", from, step, Median(spans));
            from = step;
        } else if (from == nullptr) {
            from = step;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 30;
    int timelineRounds = 0;
    std::vector<std::pair<std::string, std::string>> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1)
                Stop("--rounds takes a count from 1");
        } else if (argument == "--timeline" && i + 1 < argc) {
            timelineRounds = std::atoi(argv[++i]);
            if (timelineRounds < 1)
                Stop("--timeline takes a count from 1");
#ifndef TIMELINE_PRELOAD
            Stop("--timeline needs bench/startup's timeline_preload, built with the tool");
#endif
        } else if (const auto equals = argument.find('=');
                   equals != std::string::npos && equals > 0) {
            libraries.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        } else {
            Stop("usage: pcsc_cli_read_bench [--rounds N] [--timeline N] "
                 "[NAME=LIBRARY_FOLDER]...");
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
    programs.push_back({"bare C", {BARE_READ_PROGRAM}, common, {}, {}, {}});
    programs.push_back({"bare C+C++rt", {BARE_READ_CXX_RUNTIME_PROGRAM}, common, {}, {}, {}});
    for (const auto &[name, folder] : libraries) {
        Program cli{name, {CLI_PROGRAM, "read"}, common, {}, {}, {}};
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

#ifdef TIMELINE_PRELOAD
    if (timelineRounds > 0) {
        for (Program &program : programs) {
            program.timeline =
                (bed.Folder() / ("timeline-" + std::to_string(&program - &programs[0]) + ".txt"))
                    .string();
            program.environment.push_back("LD_PRELOAD=" TIMELINE_PRELOAD);
            program.environment.push_back("TIMELINE_FILE=" + program.timeline);
        }
        for (int round = 0; round < timelineRounds; ++round) {
            std::shuffle(order.begin(), order.end(), shuffle);
            for (const std::size_t each : order)
                RunOnce(programs[each]);
        }
        for (const Program &program : programs)
            PrintTimeline(program);
    }
#endif
    return std::fflush(stdout) == 0 ? 0 : 1;
}
