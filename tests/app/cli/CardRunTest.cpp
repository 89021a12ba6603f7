// quorvaine-cli watch and program, the real program against the simulated
// reader, with cards put in and taken out through its slot from outside at
// random moments, killed and resumed, two runs on one journal, a torn
// journal line and a full disk. (POSIX only: processes, signals, a tmpfs.)
#include "CliChild.h"
#include "Journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Ending {
    bool signaled = false;
    int number = 0; // the status, or the signal that ended it
    std::string out, err;
};

std::string Describe(const Ending &ending) {
    return (ending.signaled ? "signal " : "status ") + std::to_string(ending.number) +
           "; out: " + ending.out + "; err: " + ending.err;
}

std::string ReadAll(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteAll(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CardRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = cli_child::FreshFolder(
            "card-run-test", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        journal = (folder / "journal.csv").string();
        TakeOut();
    }
    void TearDown() override {
        umount2(folder.c_str(), MNT_DETACH);
        fs::remove_all(folder);
    }

    // A blank card of its own, holding 1234 as a fresh card does.
    std::string NewCard() {
        const std::string name = "card-" + std::to_string(cards++);
        WriteAll(folder / name, "31323334\n");
        return name;
    }
    // What the card holds, as text (its hex digits turned into bytes).
    std::string Holds(const std::string &card) const {
        const std::string hex = ReadAll(folder / card).substr(0, 8);
        std::string code;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            code += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return code.substr(0, code.find('\0'));
    }
    // Through a file renamed into place, so that the reader never sees half a name.
    void PutIn(const std::string &card) {
        WriteAll(folder / "slot.new", card + "\n");
        fs::rename(folder / "slot.new", folder / "slot");
    }
    void TakeOut() { WriteAll(folder / "slot", ""); }

    // Starts the program with the slot's reader, its output and errors into
    // files of the run's `name`.
    pid_t Start(const std::vector<std::string> &arguments, const std::string &name = "run") {
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        const int out = open((folder / (name + ".out")).c_str(), flags, 0600);
        const int err = open((folder / (name + ".err")).c_str(), flags, 0600);
        const pid_t child = cli_child::Start(QUORVAINE_CLI, arguments,
                                             {{"SIMREADER_SLOT", (folder / "slot").string()},
                                              {"XDG_CONFIG_HOME", folder.string()}},
                                             out, err);
        for (const int fd : {out, err})
            if (fd >= 0)
                close(fd);
        return child;
    }

    Ending Wait(pid_t child, const std::string &name = "run") {
        const std::optional<cli_child::End> end = cli_child::Wait(child);
        if (!end)
            ADD_FAILURE() << "waitpid: " << errno;
        Ending ending;
        ending.signaled = end && end->signaled;
        ending.number = end ? end->number : -1;
        ending.out = ReadAll(folder / (name + ".out"));
        ending.err = ReadAll(folder / (name + ".err"));
        return ending;
    }

    // Whether the child ended, without waiting for it.
    static bool Ended(pid_t child) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    }

    std::vector<std::string> ProgramArguments(int count) const {
        return {"program", "--journal", journal, "--first", "A001", "--count",
                std::to_string(count), "--interval", "20"};
    }

    cli::JournalContents Journal() const { return cli::ParseJournal(ReadAll(journal)); }

    // Until the journal has `lines` entries, or a while has passed.
    bool AwaitEntries(std::size_t lines, std::chrono::milliseconds longest = 2000ms) const {
        for (auto until = std::chrono::steady_clock::now() + longest;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms))
            if (Journal().entries.size() >= lines)
                return true;
        return false;
    }

    fs::path folder;
    std::string journal;
    int cards = 0;
};

// Each code journaled ok is on exactly one card that was not set aside, no
// other card of those holds a code of the run, and the ok codes are the
// run's first ones, each once.
void ExpectOneCardPerCode(const cli::JournalContents &contents,
                          const std::map<std::string, std::string> &holds, // card -> code
                          const std::string &mayHoldUnjournaled = "") {
    std::set<std::string> ok;
    for (const cli::JournalEntry &entry : contents.entries)
        if (entry.result == cli::JournalResults::Ok) {
            EXPECT_TRUE(ok.insert(entry.code).second) << entry.code << " journaled ok twice";
        }
    std::map<std::string, int> onCards;
    for (const auto &[card, code] : holds)
        if (code != "1234") {
            ++onCards[code];
            if (card != mayHoldUnjournaled) {
                EXPECT_TRUE(ok.count(code)) << card << " holds " << code << ", not journaled ok";
            }
        }
    for (const std::string &code : ok)
        EXPECT_EQ(onCards[code], 1) << code << " is on " << onCards[code] << " cards";
    for (std::size_t i = 1; i <= ok.size(); ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "A%03zu", i);
        EXPECT_TRUE(ok.count(code)) << code << " was skipped over";
    }
}

// Cards put in and taken out at random moments, pulled mid-write now and
// then, programmed cards put back: every code ends either journaled ok and on
// its card, or not consumed; a card that failed is set aside.
TEST_F(CardRunTest, CardsSwappedAtRandomMomentsNeverGiveACodeTwice) {
    constexpr int Codes = 25;
    const pid_t run = Start(ProgramArguments(Codes));
    std::mt19937 random(std::random_device{}());
    std::map<std::string, std::string> kept; // cards not set aside -> code
    std::vector<std::string> programmed;     // cards to put back now and then
    int failures = 0, skips = 0, pulledEarly = 0, writeProtected = 0;
    for (int turn = 0; turn < 400 && !Ended(run); ++turn) {
        const std::size_t before = Journal().entries.size();
        std::string card;
        bool protectedCard = false;
        if (!programmed.empty() && random() % 6 == 0) {
            card = programmed[random() % programmed.size()];
        } else {
            card = NewCard();
            // Now and then a write-protected card: its write fails.
            if (random() % 8 == 0) {
                fs::permissions(folder / card, fs::perms::owner_read | fs::perms::group_read |
                                                   fs::perms::others_read);
                protectedCard = true;
                ++writeProtected;
            }
        }
        PutIn(card);
        // Most often long enough for the whole cycle; else any moment of it.
        const bool early = random() % 3 == 0;
        if (early && !protectedCard) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
            ++pulledEarly;
        } else {
            AwaitEntries(before + 1);
        }
        TakeOut();
        // The cycle under way, if any, ends with its line.
        std::this_thread::sleep_for(60ms);
        const cli::JournalContents contents = Journal();
        ASSERT_EQ(contents.problem, "");
        const std::string result =
            contents.entries.size() > before ? contents.entries.back().result : "";
        if (protectedCard) {
            EXPECT_EQ(result, cli::JournalResults::Failed) << card << " is write-protected";
        }
        if (result == cli::JournalResults::Failed) {
            ++failures;
            kept.erase(card); // set aside
        } else {
            kept[card] = Holds(card);
            if (result == cli::JournalResults::Ok)
                programmed.push_back(card);
            skips += result == cli::JournalResults::Skipped;
        }
    }
    if (!Ended(run))
        kill(run, SIGTERM);
    const Ending ending = Wait(run);
    EXPECT_FALSE(ending.signaled) << Describe(ending);
    EXPECT_EQ(ending.number, 0) << Describe(ending);
    const cli::JournalContents contents = Journal();
    ExpectOneCardPerCode(contents, kept);
    std::size_t ok = 0;
    for (const cli::JournalEntry &entry : contents.entries)
        ok += entry.result == cli::JournalResults::Ok;
    EXPECT_EQ(ok, static_cast<std::size_t>(Codes));
    EXPECT_GE(failures, writeProtected);
    std::cout << cards << " cards, " << pulledEarly << " pulled at a random moment, "
              << writeProtected << " write-protected, " << failures << " failed and set aside, "
              << skips << " put back and skipped\n";
}

// kill -9 at random moments, then the same command again with the card that
// was in the reader: a code journaled ok is never written again, and the
// codes are handed out in order.
TEST_F(CardRunTest, ResumingAfterKillNineAtRandomMomentsNeverWritesACodeTwice) {
    constexpr int Rounds = 200;
    std::mt19937 random(std::random_device{}());
    std::map<std::string, std::string> holds;
    std::string card = NewCard();
    int torn = 0;
    for (int round = 0; round < Rounds; ++round) {
        PutIn(card);
        const pid_t run = Start(ProgramArguments(Rounds + 10));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
        kill(run, SIGKILL);
        Wait(run);
        const cli::JournalContents contents = Journal();
        ASSERT_EQ(contents.problem, "") << "round " << round;
        torn += contents.tornLine != 0;
        holds[card] = Holds(card);
        // A card whose code is journaled ok is done: the next one goes in.
        for (const cli::JournalEntry &entry : contents.entries)
            if (entry.result == cli::JournalResults::Ok && entry.code == holds[card]) {
                card = NewCard();
                break;
            }
        ExpectOneCardPerCode(contents, holds, card);
        if (HasFailure())
            FAIL() << "round " << round;
    }
    std::cout << cards << " cards programmed over " << Rounds << " kills; " << torn
              << " torn lines seen\n";
}

// One run per journal: a second is refused at once, and a signal ends the
// first as it would have ended it, the shell seeing the signal.
TEST_F(CardRunTest, ASecondRunOnTheSameJournalIsRefusedAtOnce) {
    const pid_t first = Start(ProgramArguments(5), "first");
    for (int i = 0; i < 500 && ReadAll(journal).empty(); ++i)
        std::this_thread::sleep_for(2ms);
    const auto started = std::chrono::steady_clock::now();
    const Ending second = Wait(Start(ProgramArguments(5), "second"), "second");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(second.number, 11) << Describe(second);
    EXPECT_EQ(second.err, "quorvaine-cli: the journal " + journal +
                              " is in use by another run; nothing is written\n");
    for (const int signal : {SIGINT}) {
        kill(first, signal);
        const Ending ending = Wait(first, "first");
        EXPECT_TRUE(ending.signaled && ending.number == signal) << Describe(ending);
    }
    EXPECT_EQ(ReadAll(journal), cli::JournalHeader);
}

// watch: one line per card put in, however long it stays, and the next one
// only after it was taken out; --count ends it.
TEST_F(CardRunTest, WatchPrintsOneLinePerCardPutIn) {
    const std::string a = NewCard(), b = NewCard();
    const Ending written = Wait(Start({"program", "--journal", journal, "--codes",
                                       (folder / "none").string()}));
    EXPECT_EQ(written.number, 2) << Describe(written); // no such file: nothing touched
    WriteAll(folder / a, "41424344\n");
    const pid_t watch = Start({"watch", "--count", "3", "--interval", "20"});
    PutIn(a);
    std::this_thread::sleep_for(300ms); // several polls: still one card
    TakeOut();
    std::this_thread::sleep_for(100ms);
    PutIn(b);
    std::this_thread::sleep_for(100ms);
    PutIn(a); // swapped without an "out" seen between: not a new card
    std::this_thread::sleep_for(100ms);
    TakeOut();
    std::this_thread::sleep_for(100ms);
    PutIn(a);
    const Ending ending = Wait(watch);
    EXPECT_EQ(ending.number, 0) << Describe(ending);
    EXPECT_EQ(ending.out, "ABCD\n1234\nABCD\n");
    EXPECT_EQ(ending.err, "");
}

// A journal whose last line was cut mid-line: reported, ignored, cut off,
// and the lines before it kept.
TEST_F(CardRunTest, ATornJournalLineIsReportedAndIgnored) {
    const std::string ok = cli::JournalLine(
        {"2026-12-19T10:00:00Z", "31 32 33 34", "A001", "41 30 30 31", "ok", ""});
    const std::string torn = "2026-12-19T10:00:05Z,31 32 33 34,A0";
    WriteAll(journal, std::string(cli::JournalHeader) + ok + torn);
    PutIn(NewCard());
    const Ending ending = Wait(Start(ProgramArguments(2)));
    EXPECT_EQ(ending.number, 0) << Describe(ending);
    EXPECT_NE(ending.err.find("line 3 is torn (the run ended while it was written) and is "
                              "ignored: " + torn),
              std::string::npos)
        << ending.err;
    EXPECT_EQ(ending.out.substr(0, ending.out.find('\n')), "2/2 A002 (was 1234)");
    const std::string after = ReadAll(journal);
    EXPECT_EQ(after.substr(0, std::string(cli::JournalHeader).size() + ok.size()),
              std::string(cli::JournalHeader) + ok);
    const cli::JournalContents contents = cli::ParseJournal(after);
    EXPECT_EQ(contents.tornLine, 0u);
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.entries[1].code, "A002");
}

// A journal that is not this run's, or cannot be read, is refused before
// any card, with the line at fault; the card in the reader is untouched.
TEST_F(CardRunTest, AJournalOfAnotherRunOrNotReadableIsRefusedBeforeAnyCard) {
    const std::string header = cli::JournalHeader;
    const std::string ok = cli::JournalLine(
        {"2026-12-19T10:00:00Z", "31 32 33 34", "A001", "41 30 30 31", "ok", ""});
    const struct {
        std::string text;
        std::vector<std::string> arguments;
        int status;
        std::string line;
    } cases[] = {
        {header + ok, {"--first", "B001", "--count", "2"}, 10,
         "quorvaine-cli: the journal " + journal +
             ", line 2: A001 was programmed, and it is not one of this run's codes: is it "
             "another run's journal? Nothing is written\n"},
        {header + "t,b,c\r\n" + ok, {"--first", "A001", "--count", "2"}, 10,
         "quorvaine-cli: the journal " + journal +
             ", line 2: 3 fields, not 6; nothing is written\n"},
        {"", {"--first", "A998", "--count", "3"}, 2,
         "quorvaine-cli: counting 3 codes from A998 would need more than its 3 digits; nothing "
         "is written\n"},
        {"", {"--codes", (folder / "empty.txt").string()}, 2,
         "quorvaine-cli: " + (folder / "empty.txt").string() +
             ", no code to write; nothing is written\n"},
        {"", {"--codes", (folder / "codes.txt").string()}, 2,
         "quorvaine-cli: " + (folder / "codes.txt").string() +
             ", line 3: the card would hold the same code as line 1; nothing is written\n"},
    };
    WriteAll(folder / "empty.txt", "");
    WriteAll(folder / "codes.txt", "A001\n# the same again\nA001\n");
    const std::string card = NewCard();
    PutIn(card);
    for (const auto &c : cases) {
        WriteAll(journal, c.text);
        std::vector<std::string> arguments{"program", "--journal", journal, "--interval", "20"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Ending ending = Wait(Start(arguments));
        EXPECT_FALSE(ending.signaled) << Describe(ending);
        EXPECT_EQ(ending.number, c.status) << Describe(ending);
        EXPECT_EQ(ending.err, c.line);
        EXPECT_EQ(ReadAll(journal), c.text);
        EXPECT_EQ(Holds(card), "1234");
    }
}

// The disk full under the journal: the card was written, its line could not
// be kept, and the run stops at once saying what the card now holds.
TEST_F(CardRunTest, AFullDiskUnderTheJournalStopsTheRunSayingWhatTheCardHolds) {
    const fs::path disk = folder / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    journal = (disk / "journal.csv").string();
    // A journal that ends on a page's end, and nothing left after it.
    std::string text = cli::JournalHeader;
    const std::string line = cli::JournalLine(
        {"2026-12-19T10:00:00Z", "31 32 33 34", "A001", "41 30 30 31", "failed", ""});
    std::string padded = line.substr(0, line.size() - 2);
    padded += std::string(4096 - text.size() - padded.size() - 2, 'x') + "\r\n";
    text += padded;
    ASSERT_EQ(text.size(), 4096u);
    WriteAll(journal, text);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const std::string card = NewCard();
    PutIn(card);
    const Ending ending = Wait(Start(ProgramArguments(3)));
    umount2(disk.c_str(), MNT_DETACH);
    EXPECT_FALSE(ending.signaled) << Describe(ending);
    EXPECT_EQ(ending.number, 10) << Describe(ending);
    EXPECT_NE(ending.err.find("the journal cannot be written ("), std::string::npos) << ending.err;
    EXPECT_NE(ending.err.find("the card in the reader now holds \"A001\", which the journal does "
                              "not say; the run stops here"),
              std::string::npos)
        << ending.err;
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(Holds(card), "A001");
}

} // namespace
