// quorvaine-cli watch through the PC/SC reader library, waiting on an empty
// reader of the tests' private pcscd: the processor time it spends, and the
// time pcscd spends answering it, each as a share of one core at the
// default interval (goal: at most 1 %). Prints ratios.
#include "PcscTestBed.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Nanoseconds on a processor, all of the process's threads.
long long CpuNs(pid_t pid) {
    long long total = 0;
    for (const fs::directory_entry &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(task.path() / "schedstat");
        long long ns = 0;
        if (stat >> ns)
            total += ns;
    }
    return total;
}

} // namespace

int main() {
    PcscTestBed bed;
    bed.StartService();
    const pid_t watch = fork();
    if (watch == 0) {
        setenv("LD_LIBRARY_PATH", PCSC_READER_FOLDER, 1);
        setenv("PCSCREADER_READER", PcscTestBed::ReaderName(0).c_str(), 1);
        setenv("XDG_CONFIG_HOME", bed.Folder().c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(CLI_PROGRAM, CLI_PROGRAM, "watch", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // past the start-up
    const long long cliBefore = CpuNs(watch), serviceBefore = CpuNs(bed.ServicePid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double elapsed = std::chrono::duration<double, std::nano>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    const double cli = (CpuNs(watch) - cliBefore) / elapsed * 100;
    const double service = (CpuNs(bed.ServicePid()) - serviceBefore) / elapsed * 100;
    kill(watch, SIGTERM);
    int status = 0;
    waitpid(watch, &status, 0);
    std::printf("waiting for a card through PC/SC (interval 200 ms): quorvaine-cli %.3f %% of one "
                "core, pcscd %.3f %% (goal <= 1 %%): ratios to goal %.3f and %.3f\n",
                cli, service, cli, service);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) {
        std::fprintf(stderr, "watch did not end by SIGTERM\n");
        return 1;
    }
    return 0;
}
