// The tool itself, started with the PC/SC reader library, against a virtual
// card in the test bed's pcscd: its window, on an Xvfb display of this test,
// is driven from outside with xdotool as a user would.
//
// No text can be read back from the screen, so what the code box shows is
// compared pixel for pixel with what the same tool shows, on the same display,
// with the simulated reader holding the same codes.
#include "PcscTestBed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An instrumented Qt takes a while to come up; everything else is quick.
constexpr auto WindowTimeout = 30s;
constexpr auto StepTimeout = 10s;

// Client coordinates of the window (ui/Unit1.cpp), which has no frame here:
// there is no window manager.
struct Area {
    int left, top, width, height;
};
constexpr Area CodeBox{24, 258, 97, 21}; // Edit1, the code read from the card
constexpr int EcrireX = 216, EcrireY = 302, QuitterX = 352, QuitterY = 302;
constexpr char MainWindow[] = "^KELVARO";

[[noreturn]] void Fail(const std::string &what) { throw std::runtime_error(what); }

// Polls `condition` until it holds or `timeout` has passed; its last answer.
template <typename Condition> bool WaitUntil(Clock::duration timeout, Condition condition) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Changes to this process's environment for a child: a value, or unset.
using Environment = std::map<std::string, std::optional<std::string>>;

// A child process, ended (TERM, then KILL) and reaped when dropped.
class Child {
public:
    // Output goes to `output`, errors to `errors` (this process's own when
    // -1); `passed`, when not -1, becomes the child's descriptor 3.
    Child(const std::vector<std::string> &argv, const Environment &changes, int output,
          int errors, int passed = -1) {
        std::map<std::string, std::string> variables;
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equal = text.find('=');
            if (equal != std::string::npos)
                variables[text.substr(0, equal)] = text.substr(equal + 1);
        }
        for (const auto &[name, value] : changes) {
            if (value)
                variables[name] = *value;
            else
                variables.erase(name);
        }
        std::vector<std::string> entries;
        for (const auto &[name, value] : variables)
            entries.push_back(name + "=" + value);
        std::vector<char *> envp, args;
        for (auto &entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const auto &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0)
            Fail(std::string("open /dev/null: ") + std::strerror(errno));

        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0)
            Fail(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            // Nothing of this test outlives it, even when it dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            if (passed >= 0 &&
                (passed == 3 ? fcntl(3, F_SETFD, 0) : dup2(passed, 3)) < 0)
                _exit(126);
            if (dup2(input, STDIN_FILENO) < 0 ||
                (output >= 0 && dup2(output, STDOUT_FILENO) < 0) ||
                (errors >= 0 && dup2(errors, STDERR_FILENO) < 0))
                _exit(126);
            execvpe(args[0], args.data(), envp.data());
            const char text[] = "cannot start ";
            (void)!write(STDERR_FILENO, text, sizeof text - 1);
            (void)!write(STDERR_FILENO, args[0], std::strlen(args[0]));
            (void)!write(STDERR_FILENO, "\n", 1);
            _exit(127);
        }
        close(input);
    }
    Child(Child &&other) noexcept
        : pid_(other.pid_), ended_(other.ended_), status_(other.status_) {
        other.ended_ = true;
    }
    ~Child() { Stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool Running() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }

    // Its wait status, if it ends within `timeout`.
    std::optional<int> WaitForExit(Clock::duration timeout) {
        if (!WaitUntil(timeout, [this] { return !Running(); }))
            return std::nullopt;
        return status_;
    }

    void Stop() {
        if (!Running())
            return;
        kill(pid_, SIGTERM);
        if (!WaitForExit(2s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            ended_ = true;
        }
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

std::string Describe(int status) {
    if (WIFEXITED(status))
        return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string ReadFile(const fs::path &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int OpenLog(const fs::path &file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create " + file.string() + ": " + std::strerror(errno));
    return fd;
}

// The rectangle's pixel values, row after row.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const Image &) const = default;
};

std::size_t Differing(const Image &a, const Image &b) {
    if (a.pixels.size() != b.pixels.size())
        return std::max(a.pixels.size(), b.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

// A box with text in it: more than one colour inside its frame.
bool ShowsText(const Image &image) {
    constexpr int Frame = 3;
    std::optional<unsigned long> seen;
    for (int y = Frame; y < image.height - Frame; ++y)
        for (int x = Frame; x < image.width - Frame; ++x) {
            const unsigned long pixel = image.pixels[y * image.width + x];
            if (seen && *seen != pixel)
                return true;
            seen = pixel;
        }
    return false;
}

int IgnoreXError(::Display *, XErrorEvent *) { return 0; }

// An Xvfb of this test's, with a connection of its own to grab pixels.
// Started from the test bed's network, whose processes alone reach its
// abstract socket.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path &folder)
        : log_(folder / "xvfb.log"), xvfb_(Start(log_)) {
        // Xvfb writes its display number once it takes connections.
        std::string number;
        const auto deadline = Clock::now() + StepTimeout;
        while (number.empty() || number.back() != '\n') {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fd{numberPipe_, POLLIN, 0};
            char buffer[32];
            ssize_t got = 0;
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
                (got = read(numberPipe_, buffer, sizeof buffer)) <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(numberPipe_);
        if (number.empty() || number.back() != '\n')
            Fail("Xvfb gave no display number within 10 s (scripts/install-deps.sh "
                 "installs it)\n" +
                 ReadFile(log_));
        name_ = ":" + number.substr(0, number.size() - 1);
        XSetErrorHandler(IgnoreXError); // a window gone gives no image, not an exit
        display_ = XOpenDisplay(name_.c_str());
        if (display_ == nullptr)
            Fail("cannot connect to Xvfb's display " + name_);
    }
    ~VirtualDisplay() {
        // Before Xvfb goes, which Xlib would take for a fatal error.
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    const std::string &Name() const { return name_; }

    // Empty when the window is not there.
    Image Grab(unsigned long window, Area area) {
        XImage *grabbed = XGetImage(display_, window, area.left, area.top, area.width,
                                    area.height, AllPlanes, ZPixmap);
        if (grabbed == nullptr)
            return {};
        Image image{area.width, area.height, {}};
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                image.pixels.push_back(XGetPixel(grabbed, x, y));
        XDestroyImage(grabbed);
        return image;
    }

private:
    Child Start(const fs::path &log) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            Fail(std::string("pipe2: ") + std::strerror(errno));
        numberPipe_ = ends[0];
        const int output = OpenLog(log);
        // -noreset: a display resetting when its last client leaves could turn
        // away the next tool at that moment.
        Child xvfb({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                    "-noreset"},
                   {}, output, output, ends[1]);
        close(output);
        close(ends[1]);
        return xvfb;
    }

    int numberPipe_ = -1;
    fs::path log_;
    Child xvfb_;
    std::string name_;
    ::Display *display_ = nullptr;
};

struct Result {
    int status;
    std::string output;
};

Result Xdotool(const VirtualDisplay &display, const std::vector<std::string> &args) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        Fail(std::string("pipe2: ") + std::strerror(errno));
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command;
    for (const auto &arg : argv)
        command += (command.empty() ? "" : " ") + arg;
    Child xdotool(argv, {{"DISPLAY", display.Name()}}, ends[1], -1);
    close(ends[1]);
    std::string output;
    const auto deadline = Clock::now() + StepTimeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{ends[0], POLLIN, 0};
        char buffer[256];
        ssize_t got = 0;
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            close(ends[0]);
            Fail("\"" + command + "\" did not finish within 10 s");
        }
        if ((got = read(ends[0], buffer, sizeof buffer)) <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    const auto status = xdotool.WaitForExit(StepTimeout);
    if (!status)
        Fail("\"" + command + "\" did not end within 10 s");
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
        Fail("xdotool is missing (scripts/install-deps.sh installs it)\n" + output);
    return {*status, output};
}

void XdotoolOrFail(const VirtualDisplay &display, const std::vector<std::string> &args) {
    const Result result = Xdotool(display, args);
    if (result.status != 0)
        Fail("xdotool " + args.front() + " failed with " + Describe(result.status) + ": " +
             result.output);
}

// The tool on the test's display, its output kept and shown if the test fails.
class Tool {
public:
    Tool(VirtualDisplay &display, const fs::path &folder, const std::string &name,
         Environment environment)
        : display_(display), log_(folder / (name + ".log")),
          process_(Start(display, folder, log_, std::move(environment))) {}
    ~Tool() {
        process_.Stop();
        if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0)
            std::cerr << "--- " << log_.filename().string() << ":\n" << ReadFile(log_);
    }

    // The main window's id, once it is on screen.
    unsigned long WaitForWindow() {
        std::string found;
        const bool up = WaitUntil(WindowTimeout, [&] {
            if (!process_.Running())
                Fail("the tool ended before its window came up\n" + ReadFile(log_));
            const Result search =
                Xdotool(display_, {"search", "--onlyvisible", "--name", MainWindow});
            found = search.status == 0 ? search.output : "";
            return !found.empty();
        });
        if (!up)
            Fail("no window named /" + std::string(MainWindow) + "/ within 30 s");
        window_ = std::stoul(found);
        return window_;
    }

    // Keys go where a user's would: to the window holding the focus.
    void Type(const std::string &text) {
        XdotoolOrFail(display_, {"windowfocus", "--sync", std::to_string(window_), "type",
                                 "--delay", "30", text});
    }
    // The pointer off the controls: a click where it already is would wait for
    // a move that never comes (mousemove --sync).
    void MoveAway() {
        XdotoolOrFail(display_, {"mousemove", "--window", std::to_string(window_), "--sync", "4",
                                 "4"});
    }
    void Click(int x, int y) {
        XdotoolOrFail(display_, {"mousemove", "--window", std::to_string(window_), "--sync",
                                 std::to_string(x), std::to_string(y), "click", "1"});
    }

    // The code box once `wanted` holds for it, or as last seen after 10 s.
    template <typename Wanted> Image WaitForCodeBox(Wanted wanted) {
        Image image;
        WaitUntil(StepTimeout, [&] {
            image = display_.Grab(window_, CodeBox);
            return wanted(image);
        });
        return image;
    }
    // The code box once it shows text and stays the same between two looks.
    template <typename Wanted> Image WaitForSettledCodeBox(Wanted wanted) {
        Image last;
        return WaitForCodeBox([&](const Image &image) {
            const bool settled = image == last;
            last = image;
            return settled && ShowsText(image) && wanted(image);
        });
    }

    std::optional<int> WaitForExit() { return process_.WaitForExit(StepTimeout); }

private:
    static Child Start(const VirtualDisplay &display, const fs::path &folder,
                       const fs::path &log, Environment environment) {
        // Nothing of a desktop's: no session bus either, which libdbus would
        // otherwise start for the display and which could outlive the test.
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        environment.insert({{"DISPLAY", display.Name()},
                            {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                            {"XDG_CONFIG_HOME", (folder / "config").string()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"QT_QPA_PLATFORMTHEME", ""},
                            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
        // For an instrumented tool: the known leaks of the libraries under it,
        // matched on whole allocation stacks.
        const char *lsan = std::getenv("LSAN_OPTIONS");
        environment["LSAN_OPTIONS"] = std::string("suppressions=") + LSAN_SUPPRESSIONS +
                                      ":fast_unwind_on_malloc=0" +
                                      (lsan != nullptr && *lsan != '\0' ? std::string(":") + lsan
                                                                        : std::string());
        const int output = OpenLog(log);
        Child tool({QUORVAINE_PROGRAM}, environment, output, output);
        close(output);
        return tool;
    }

    VirtualDisplay &display_;
    fs::path log_;
    Child process_;
    unsigned long window_ = 0;
};

auto Is(const Image &expected) {
    return [&expected](const Image &image) { return image == expected; };
}


using Sent = std::vector<std::string>;

TEST(PcscWindowTest, ShowsTheCardsCodeWritesANewOneAndShowsItReadBack) {
    PcscTestBed bed;
    bed.StartService();
    VirtualCardProcess &card = bed.InsertCard(0, "1234");
    const fs::path folder = bed.Folder() / "window";
    fs::create_directories(folder);
    VirtualDisplay display(folder);

    // What the code box looks like holding 1234, then 5678: the same steps
    // with the simulated reader, found beside the tool.
    const fs::path simulatedCard = folder / "simulated-card";
    std::ofstream(simulatedCard) << "31323334\n";
    Image shows1234, shows5678;
    {
        Tool reference(display, folder, "simulated",
                       {{"LD_LIBRARY_PATH", std::nullopt},
                        {"SIMREADER_STATE_FILE", simulatedCard.string()}});
        reference.WaitForWindow();
        shows1234 = reference.WaitForSettledCodeBox([](const Image &) { return true; });
        ASSERT_TRUE(ShowsText(shows1234)) << "the simulated reader's run shows no code at start";
        reference.Type("5678");
        reference.Click(EcrireX, EcrireY);
        ASSERT_TRUE(WaitUntil(StepTimeout, [&] { return ReadFile(simulatedCard) == "35363738\n"; }))
            << "the simulated card holds " << ReadFile(simulatedCard);
        shows5678 = reference.WaitForSettledCodeBox(
            [&](const Image &image) { return image != shows1234; });
        ASSERT_TRUE(ShowsText(shows5678) && shows5678 != shows1234)
            << "the simulated reader's run does not show the code it wrote";
        reference.Click(QuitterX, QuitterY);
        const auto status = reference.WaitForExit();
        ASSERT_TRUE(status) << "the simulated reader's run did not end";
    }
    ASSERT_EQ(card.Commands(), Sent{}) << "the simulated reader's run reached the PC/SC card";

    // The library's defaults: the first reader, the code at address 0.
    Tool tool(display, folder, "pcsc",
              {{"LD_LIBRARY_PATH", PCSC_READER_FOLDER},
               {"PCSCREADER_READER", std::nullopt},
               {"PCSCREADER_CODE_ADDRESS", std::nullopt},
               {"PCSCREADER_COMMAND_SET", std::nullopt},
               {"PCSCREADER_CARD_TYPE", std::nullopt}});
    tool.WaitForWindow();
    const Image atStart = tool.WaitForCodeBox(Is(shows1234));
    EXPECT_TRUE(atStart == shows1234)
        << "the code box does not show 1234: " << Differing(atStart, shows1234) << " pixels differ";
    EXPECT_EQ(card.Commands(), Sent{"FFB0000004"});

    tool.Type("5678");
    tool.Click(EcrireX, EcrireY);
    EXPECT_TRUE(WaitUntil(StepTimeout, [&] { return card.Peek(0, 4) == "5678"; }))
        << "the card holds " << card.Peek(0, 4);
    const Image afterWrite = tool.WaitForCodeBox(Is(shows5678));
    EXPECT_TRUE(afterWrite == shows5678) << "the code box does not show 5678: "
                                         << Differing(afterWrite, shows5678) << " pixels differ";
    EXPECT_EQ(card.Commands(), (Sent{"FFD600000435363738", "FFB0000004"}));

    // The card taken out and put back, then "Ecrire" with no "Lire" in
    // between: the library connects again and the write lands.
    card.Poke(0, "1234");
    bed.RemoveCard(0);
    bed.ReinsertCard(0);
    card.Log();
    tool.MoveAway();
    tool.Click(EcrireX, EcrireY);
    EXPECT_TRUE(WaitUntil(StepTimeout, [&] { return card.Peek(0, 4) == "5678"; }))
        << "after the card was put back, the card holds " << card.Peek(0, 4);
    const Image afterPutBack = tool.WaitForCodeBox(Is(shows5678));
    EXPECT_TRUE(afterPutBack == shows5678) << "the code box does not show 5678: "
                                           << Differing(afterPutBack, shows5678) << " pixels differ";
    EXPECT_EQ(card.Commands(), (Sent{"FFD600000435363738", "FFB0000004"}));

    tool.Click(QuitterX, QuitterY);
    const auto status = tool.WaitForExit();
    ASSERT_TRUE(status) << "the tool is still running 10 s after \"Quitter\"";
    EXPECT_EQ(Describe(*status), "status 0");

    // Started as from the desktop menu, with no reader setting in its
    // environment: the reader the user's readers.conf names is the one used,
    // not the first one listed (whose card now holds 5678).
    VirtualCardProcess &second = bed.InsertCard(1, "1234");
    card.Log();
    fs::create_directories(folder / "config" / "quorvaine");
    std::ofstream(folder / "config" / "quorvaine" / "readers.conf")
        << "# the second reader\nPCSCREADER_READER=" << PcscTestBed::ReaderName(1) << "\n";
    Tool chosen(display, folder, "pcsc-readers-conf",
                {{"LD_LIBRARY_PATH", PCSC_READER_FOLDER},
                 {"PCSCREADER_READER", std::nullopt},
                 {"PCSCREADER_CODE_ADDRESS", std::nullopt},
                 {"PCSCREADER_COMMAND_SET", std::nullopt},
                 {"PCSCREADER_CARD_TYPE", std::nullopt}});
    chosen.WaitForWindow();
    const Image fromSecond = chosen.WaitForCodeBox(Is(shows1234));
    EXPECT_TRUE(fromSecond == shows1234)
        << "the code box does not show the second reader's 1234: "
        << Differing(fromSecond, shows1234) << " pixels differ";
    EXPECT_EQ(second.Commands(), Sent{"FFB0000004"});
    EXPECT_EQ(card.Commands(), Sent{}) << "the first reader's card was used";
    // The pointer is still where the last tool's "Quitter" was.
    chosen.MoveAway();
    chosen.Click(QuitterX, QuitterY);
    const auto chosenStatus = chosen.WaitForExit();
    ASSERT_TRUE(chosenStatus) << "the tool is still running 10 s after \"Quitter\"";
    EXPECT_EQ(Describe(*chosenStatus), "status 0");
}

} // namespace
