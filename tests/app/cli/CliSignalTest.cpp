// quorvaine-cli itself, started as a shell starts it, against the simulated
// reader: a stop signal at random moments of a write, and an output whose
// reader has gone. (POSIX only: signals and pipes.)
#include "CliChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program's end as a shell sees it.
struct Ending {
    bool signaled = false;
    int number = 0;    // the status, or the signal that ended it
    std::string error; // what it wrote on standard error
};

std::string Describe(const Ending &ending) {
    return (ending.signaled ? "signal " : "status ") + std::to_string(ending.number) +
           (ending.error.empty() ? "" : ", saying: " + ending.error);
}

class CliSignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = cli_child::FreshFolder(
            "cli-signal-test", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts the program with ARGUMENTS, the card in our folder, standard
    // error into a file and standard output into OUTPUT (-1: /dev/null).
    pid_t Start(const std::vector<std::string> &arguments, int output = -1) {
        const int out = output >= 0 ? output : open("/dev/null", O_WRONLY);
        const int err =
            open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = cli_child::Start(QUORVAINE_CLI, arguments,
                                             {{"SIMREADER_STATE_FILE", (folder / "card").string()},
                                              {"XDG_CONFIG_HOME", folder.string()}},
                                             out, err);
        if (output < 0 && out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return child;
    }

    Ending Wait(pid_t child) {
        const std::optional<cli_child::End> end = cli_child::Wait(child);
        if (!end)
            ADD_FAILURE() << "waitpid: " << errno;
        Ending ending;
        ending.signaled = end && end->signaled;
        ending.number = end ? end->number : -1;
        std::ifstream errors(folder / "errors");
        ending.error.assign(std::istreambuf_iterator<char>(errors), {});
        return ending;
    }

    Ending RunToEnd(const std::vector<std::string> &arguments) { return Wait(Start(arguments)); }

    std::string Card() const {
        std::ifstream file(folder / "card", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            if (const std::string name = entry.path().filename().string();
                name != "card" && name != "errors")
                names.push_back(name);
        return names;
    }

    fs::path folder;
};

// One signal per run, at a moment drawn over the whole of a write (from the
// program's start to its end): the save's temporary file never stays, the
// card holds the code before the write or the one written, and the program
// ends by the signal (a stop signal) or as the write ended (SIGPIPE, which
// it ignores), never with another failure.
TEST_F(CliSignalTest, ASignalDuringAWriteLeavesNoTemporaryFileAndAWholeCard) {
    const std::vector<std::string> codes{"AAAA", "BBBB"};
    std::vector<std::string> states;
    for (const std::string &code : codes) {
        const Ending ending = RunToEnd({"write", code});
        ASSERT_TRUE(!ending.signaled && ending.number == 0) << Describe(ending);
        states.push_back(Card());
    }
    ASSERT_NE(states[0], states[1]);

    // How long a write takes here, so that the moments cover all of it.
    const auto started = std::chrono::steady_clock::now();
    constexpr int Timed = 10;
    for (int i = 0; i < Timed; ++i)
        ASSERT_EQ(RunToEnd({"write", codes[i % 2]}).number, 0);
    const auto write = (std::chrono::steady_clock::now() - started) / Timed;
    const long longest = std::chrono::duration_cast<std::chrono::microseconds>(write).count();

    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(0, longest * 6 / 5);
    constexpr int Runs = 200;
    int leftovers = 0, torn = 0, wrongEnds = 0, signaled = 0;
    for (int run = 0; run < Runs; ++run) {
        const std::string before = Card();
        const int sent = signals[run % 4];
        const pid_t child = Start({"write", codes[run % 2]});
        const long wait = moment(random);
        const timespec pause{0, wait * 1000};
        nanosleep(&pause, nullptr);
        kill(child, sent);
        const Ending ending = Wait(child);

        const std::vector<std::string> left = Leftovers();
        for (const std::string &name : left)
            fs::remove(folder / name);
        leftovers += left.empty() ? 0 : 1;
        const std::string after = Card();
        if (after != before && after != states[run % 2]) {
            ++torn;
            ADD_FAILURE() << "run " << run << ": the card holds \"" << after << "\"";
        }
        // Before the program's entry, SIGPIPE still has its default way.
        const bool byTheSignal = ending.signaled && ending.number == sent;
        const bool done = !ending.signaled && ending.number == 0;
        if (!(byTheSignal || done) || (done && after != states[run % 2])) {
            ++wrongEnds;
            ADD_FAILURE() << "run " << run << ", signal " << sent << " after " << wait
                          << " us: " << Describe(ending);
        }
        signaled += byTheSignal ? 1 : 0;
    }
    std::cout << leftovers << " of " << Runs << " runs left a temporary file; " << torn
              << " tore the card; " << signaled << " ended by the signal (a write takes " << longest
              << " us)\n";
    EXPECT_EQ(leftovers, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrongEnds, 0);
}

// Standard output whose reader has gone, as in `quorvaine-cli read | true`:
// the write fails, the program says so and ends with 9, not by SIGPIPE.
TEST_F(CliSignalTest, AClosedPipeIsAFailedWriteWithItsStatusAndLine) {
    ASSERT_EQ(RunToEnd({"write", "5678"}).number, 0);
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"read"}, {"read", "--hex"}, {"--help"}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        const pid_t child = Start(arguments, ends[1]);
        close(ends[1]);
        const Ending ending = Wait(child);
        EXPECT_FALSE(ending.signaled) << arguments[0] << ": " << Describe(ending);
        EXPECT_EQ(ending.number, 9) << arguments[0] << ": " << Describe(ending);
        EXPECT_EQ(ending.error, "quorvaine-cli: cannot write to standard output\n") << arguments[0];
    }
}

} // namespace
