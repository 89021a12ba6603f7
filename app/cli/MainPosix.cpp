// quorvaine-cli's entry on POSIX systems: the arguments' bytes as they come
// (the commands check they are UTF-8), and the console written as it is.
#include "CliCommand.h"
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The whole text, or false.
bool Write(FILE *stream, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

cli::Console TheConsole() {
    return {[](const std::string &text) { return Write(stdout, text); },
            [](const std::string &text) { return Write(stderr, text); },
            isatty(STDERR_FILENO) == 1};
}

// A standard stream the program was started without stays unusable: the
// first file opened later (the reader library's state file, or the journal's
// socket) would otherwise take its number and receive the code. Held by
// /dev/null opened the other way, so that writing to it fails.
void HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

} // namespace

int main(int argc, char **argv) {
    HoldClosedStandardStreams();
    // A closed output (a pipe whose reader ended) is a write that fails, with
    // its status and line, not a signal that ends the program unheard.
    std::signal(SIGPIPE, SIG_IGN);
    return cli::Run(std::vector<std::string>(argv + 1, argv + argc), cli::LoadReaderLibrary,
                    TheConsole(), cli::SystemStopRequests());
}
