// quorvaine-cli program through the PC/SC reader library, on a pcscd of the
// test's own with a virtual reader: cards put in and taken out in turn, one
// pulled during its cycle, one put back.
#include "Journal.h"
#include "PcscTestBed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PcscCardRunTest, CardsInTurnOnePulledOnePutBack) {
    PcscTestBed bed;
    bed.StartService();
    VirtualCardProcess &card = bed.InsertCard(0, "1234");
    bed.RemoveCard(0);
    const fs::path journal = bed.Folder() / "run.csv";
    const fs::path out = bed.Folder() / "run.out", err = bed.Folder() / "run.err";
    constexpr int Codes = 4;

    const pid_t run = fork();
    if (run == 0) {
        setenv("LD_LIBRARY_PATH", PCSC_READER_FOLDER, 1);
        setenv("PCSCREADER_READER", PcscTestBed::ReaderName(0).c_str(), 1);
        setenv("XDG_CONFIG_HOME", bed.Folder().c_str(), 1);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(126);
        execl(CLI_PROGRAM, CLI_PROGRAM, "program", "--journal", journal.c_str(), "--first", "P001",
              "--count", std::to_string(Codes).c_str(), "--interval", "50", nullptr);
        _exit(127);
    }
    const auto entries = [&] { return cli::ParseJournal(ReadAll(journal)).entries; };
    const auto awaitEntries = [&](std::size_t count, std::chrono::milliseconds longest = 10s) {
        for (auto until = std::chrono::steady_clock::now() + longest;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
            if (entries().size() >= count)
                return true;
        return false;
    };
    std::mt19937 random(std::random_device{}());
    // Each "card" is the virtual card with the content it comes with.
    std::map<std::string, int> kept; // code on a card kept -> how many cards
    int turn = 0, puts = 0;
    bool pulled = false, putBack = false;
    for (std::size_t ok = 0; ok < Codes && turn < 12; ++turn) {
        std::string content = "1234";
        // The third card is the first one put back.
        if (turn == 2 && !putBack) {
            content = "P001";
            putBack = true;
        }
        card.Poke(0, content);
        const std::size_t before = entries().size();
        bed.ReinsertCard(0);
        ++puts;
        if (turn == 3 && !pulled) {
            // Pulled at a moment within its cycle, or before it began.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
            bed.RemoveCard(0);
            pulled = true;
            // A cycle under way ends with its line; else the card was out
            // before it was seen.
            awaitEntries(before + 1, 1s);
        } else {
            ASSERT_TRUE(awaitEntries(before + 1)) << "turn " << turn << ": no journal line; "
                                                  << ReadAll(err);
            bed.RemoveCard(0);
        }
        const std::vector<cli::JournalEntry> now = entries();
        const std::string result = now.size() > before ? now.back().result : "";
        const std::string holds = card.Peek(0, 4);
        if (result == cli::JournalResults::Failed)
            continue; // set aside
        if (result == cli::JournalResults::Ok) {
            ++ok;
            EXPECT_EQ(holds, now.back().code) << "turn " << turn;
        }
        if (result != cli::JournalResults::Skipped && holds != "1234")
            ++kept[holds];
    }
    int status = 0;
    for (int i = 0; i < 200 && waitpid(run, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (waitpid(run, &status, WNOHANG) == 0) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
        FAIL() << "program did not end: " << ReadAll(err);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(err);
    std::size_t skipped = 0, ok = 0;
    for (const cli::JournalEntry &entry : entries()) {
        skipped += entry.result == cli::JournalResults::Skipped;
        ok += entry.result == cli::JournalResults::Ok;
    }
    EXPECT_EQ(ok, static_cast<std::size_t>(Codes));
    EXPECT_EQ(skipped, 1u);
    for (const char *code : {"P001", "P002", "P003", "P004"})
        EXPECT_EQ(kept[code], 1) << code << " on " << kept[code] << " cards kept";
    EXPECT_GE(puts, 5);
    std::cout << puts << " cards put in; the journal:\n" << ReadAll(journal);
}

} // namespace
