// quorvaine-cli started as a shell starts it, for the tests that run the
// real program: every stop signal in its default way and none blocked, the
// reader settings given and no others, the output where the test wants it.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cli_child {

// An empty folder of the running test's own under the temporary folder,
// named by `prefix`, the process and the test, so runs side by side do not meet.
inline std::filesystem::path FreshFolder(const std::string &prefix, const char *testName) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (prefix + "-" + std::to_string(getpid()) + "-" + testName);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The settings of the simulated reader that a test does not give are unset,
// and so is LD_LIBRARY_PATH: the program finds its reader as the tool does.
inline const char *const ReaderSettings[] = {"SIMREADER_STATE_FILE", "SIMREADER_SLOT",
                                             "SIMREADER_FAULTS", "SIMREADER_OPEN_RESULT",
                                             "LD_LIBRARY_PATH"};

// Starts `program` with `arguments`, `environment` set on top of ours (less
// the reader settings), standard input from /dev/null and standard output
// and error on the descriptors given.
inline pid_t Start(const char *program, const std::vector<std::string> &arguments,
                   const std::map<std::string, std::string> &environment, int out, int err) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const char *setting : ReaderSettings)
        unsetenv(setting);
    for (const auto &[name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0)
        _exit(126);
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
}

// How it ended: by a signal (its number) or with a status.
struct End {
    bool signaled = false;
    int number = 0;
};

// Waits for the child; nothing when it cannot be waited for.
inline std::optional<End> Wait(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    const bool signaled = WIFSIGNALED(status);
    return End{signaled, signaled ? WTERMSIG(status) : WEXITSTATUS(status)};
}

} // namespace cli_child
