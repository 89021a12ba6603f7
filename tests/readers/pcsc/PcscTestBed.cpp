/*
 * Runs pcscd and the virtual cards as child processes, and turns their start, insertion and
 * removal into calls that return once the PC/SC client library reports the new state. The
 * constructor prepares the network, the reader configurations and the socket variable that
 * everything later relies on; StartService then forks pcscd, and InsertCard forks a card with the
 * port of its slot. Tests reach a card over two pipes, one line out and one line back, through
 * Control. A failure in the parent throws, while a failed setup step in a child is logged and ends
 * that child.
 */
#include "PcscTestBed.h"
#include "HexText.h"

#include <winscard.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The message in WaitForReaders spells this limit out as 10 s, so the two change together.
constexpr auto ReadyTimeout = std::chrono::seconds(10);
constexpr auto ControlTimeout = std::chrono::seconds(5);
constexpr auto ExitTimeout = std::chrono::seconds(5);
// These names go into each vpcd.conf and come back through ReaderName, which must match what pcscd
// lists to the letter.
constexpr char FriendlyName[] = "Quorvaine Test Reader";
constexpr char OtherFriendlyName[] = "Quorvaine Spare Reader";
// In UTF-8, as pcscd gives it.
constexpr char AccentedFriendlyName[] = "Lecteur Quorvaine \xC3\xA9t\xC3\xA9";

// For the parent only: in a forked child an exception would unwind through a copy of the test
// process, so ChildFailed serves there.
[[noreturn]] void Fail(const std::string &what) { throw std::runtime_error(what); }

std::string SystemError(const char *call) {
    return std::string(call) + ": " + std::strerror(errno);
}

void RequireFile(const char *path, const char *what, const char *advice, int mode = R_OK) {
    if (access(path, mode) != 0)
        Fail(std::string(what) + " not found at " + path + ": " + advice);
}

// The network every process of the test bed shares: loopback only.
void EnterPrivateNetwork() {
    // Set only once loopback is up, so a failed attempt is tried again by the next bed, while a
    // later bed in the same process stays in the network it already has.
    static bool entered = false;
    if (entered)
        return;
    // Moves only the calling thread; children forked from it inherit the network, but threads
    // already running stay in the old one.
    if (unshare(CLONE_NEWNET) != 0)
        Fail("cannot give the test card stack a network of its own (" + SystemError("unshare") +
             "): run the tests as root");
    // Nothing is sent on this socket; it is only a handle for the interface ioctls, needed because
    // a new network starts with loopback down.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the flags first and adds IFF_UP to them, so the others are kept. The && chain stops at
    // the first step that fails, leaving its errno for the message.
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    // The text is taken before close, which could overwrite errno.
    const std::string error = up ? "" : SystemError("bringing up loopback");
    if (fd >= 0)
        close(fd);
    if (!up)
        Fail("cannot start loopback in the test card stack's network (" + error + ")");
    entered = true;
}

// Waits for a child to end, for at most ExitTimeout, then kills it.
int Reap(pid_t pid, int signal) {
    // kill takes 0 as the caller's process group and -1 as every process it may signal, so an
    // unset id must not get past here.
    if (pid <= 0)
        return 0;
    if (signal != 0)
        kill(pid, signal);
    int status = 0;
    const auto deadline = Clock::now() + ExitTimeout;
    // With WNOHANG, 0 means the child still runs; its id or an error ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be held off, so this wait may block; it collects the child and makes
            // the status show the signal rather than an exit code.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

// In a child between fork and exec: only system calls from here on.
[[noreturn]] void ChildFailed(int log, const char *step) {
    const char *text = "test bed: cannot start: ";
    (void)!write(log, text, std::strlen(text));
    (void)!write(log, step, std::strlen(step));
    (void)!write(log, "\n", 1);
    // Skips the exit handlers and the flushing of stdio, which would write out the parent's copied
    // buffers a second time.
    _exit(126);
}

// The kernel sends SIGTERM when the thread that forked ends, so that thread must outlive the
// child. If the parent was gone before prctl, no signal would come; getppid then differs from the
// id taken before the fork, and the child leaves at once. The setting survives execv.
void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

} // namespace

// The virtual card ------------------------------------------------------------

VirtualCardProcess::VirtualCardProcess(int port, const std::string &content) {
    RequireFile(VIRTUAL_CARD_PROGRAM, "the virtual card program", "build the tests again", X_OK);
    int toCard[2], fromCard[2];
    // Close-on-exec keeps these ends out of pcscd and of cards started later. If one of them held
    // the writing end of toCard, closing it here would not give this card its end of input. The
    // copies dup2 makes on stdin and stdout do stay open.
    if (pipe2(toCard, O_CLOEXEC) != 0 || pipe2(fromCard, O_CLOEXEC) != 0)
        Fail(SystemError("pipe2"));
    // All strings are built before the fork, since allocating memory in the child of a process
    // with threads can deadlock.
    const std::string portText = std::to_string(port);
    const std::string memory = "0=" + Hex(content);
    const char *argv[] = {VIRTUAL_CARD_PROGRAM, "--port", portText.c_str(), "--memory",
                          memory.c_str(), nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        Fail(SystemError("fork"));
    if (pid_ == 0) {
        DieWithParent(parent);
        if (dup2(toCard[0], STDIN_FILENO) < 0 || dup2(fromCard[1], STDOUT_FILENO) < 0)
            ChildFailed(STDERR_FILENO, "dup2");
        execv(argv[0], const_cast<char **>(argv));
        ChildFailed(STDERR_FILENO, "exec of the virtual card");
    }
    // The parent must drop the child's ends: with its own copy of fromCard[1] open, Control would
    // not see the end of output when the card dies.
    close(toCard[0]);
    close(fromCard[1]);
    toCard_ = toCard[1];
    fromCard_ = fromCard[0];
}

// A successful waitpid uses up the process id, so the result is kept in ended_ and status_ and the
// destructor does not wait for that id again.
bool VirtualCardProcess::Running() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
        ended_ = true;
    return !ended_;
}

VirtualCardProcess::~VirtualCardProcess() {
    // The end of its input ends the card.
    close(toCard_);
    // Signal 0 makes Reap only wait at first, giving the card ExitTimeout to finish by itself
    // before it is killed.
    const int status = ended_ ? status_ : Reap(pid_, 0);
    // Closed after the wait, so a card still writing is not ended by a broken pipe.
    close(fromCard_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "test bed: the virtual card %d ended with status %d\n",
                     static_cast<int>(pid_), status);
}

std::string VirtualCardProcess::Control(const std::string &line) {
    const std::string sent = line + "\n";
    if (write(toCard_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        Fail("virtual card: cannot send \"" + line + "\": " + SystemError("write"));
    // One deadline covers the whole answer, so an answer arriving in pieces does not extend it.
    const auto deadline = Clock::now() + ControlTimeout;
    std::size_t end;
    while ((end = received_.find('\n')) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{fromCard_, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
            Fail("virtual card: no answer to \"" + line + "\"");
        char buffer[1024];
        const ssize_t got = read(fromCard_, buffer, sizeof buffer);
        if (got <= 0)
            Fail("virtual card: ended while answering \"" + line + "\"");
        // A read may bring part of a line or more than one. With "ok\nab" received, "ok" is the
        // answer and "ab" stays in received_ for the next call.
        received_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string answer = received_.substr(0, end);
    received_.erase(0, end + 1);
    // A test of the beginning only: "error: x" throws, "1 error" is returned. The line has already
    // left received_, so the next call does not meet it again.
    if (answer.rfind("error", 0) == 0)
        Fail("virtual card: \"" + line + "\": " + answer);
    return answer;
}

std::string VirtualCardProcess::Peek(int address, int count) {
    return Unhex(Control("peek " + std::to_string(address) + " " + std::to_string(count)));
}

// The answer is dropped, but Control has waited for it and throws if it is an error.
void VirtualCardProcess::Poke(int address, const std::string &text) {
    Control("poke " + std::to_string(address) + " " + Hex(text));
}

std::vector<std::string> VirtualCardProcess::Log() {
    std::istringstream events(Control("log"));
    std::vector<std::string> log;
    for (std::string event; events >> event;)
        log.push_back(event);
    return log;
}

// The test bed -----------------------------------------------------------------

namespace {
// Set at the end of the constructor, because a constructor that throws gets no destructor call to
// clear it.
bool bedInUse = false;
}

PcscTestBed::PcscTestBed() {
    if (bedInUse)
        Fail("one PC/SC test bed at a time in a process");
    RequireFile(PCSCD_PROGRAM, "pcscd", "install pcscd (scripts/install-deps.sh)", X_OK);
    RequireFile(VPCD_DRIVER, "the vpcd reader driver",
                "install vsmartcard-vpcd (scripts/install-deps.sh)");
    RequireFile(VIRTUAL_CARD_PROGRAM, "the virtual card program", "build the tests again", X_OK);
    EnterPrivateNetwork();

    // Every bed of this process gets the same path, which the client library requires; what an
    // earlier process with this id left there is removed first.
    folder_ = fs::temp_directory_path() / ("quorvaine-pcsc-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "run");
    fs::create_directories(folder_ / "readers");
    fs::create_directories(folder_ / "renamed-readers");
    fs::create_directories(folder_ / "accented-readers");
    // Both stay empty: no-readers is the configuration for Readers::None, and no-drivers is
    // mounted over the system's driver folder.
    fs::create_directories(folder_ / "no-readers");
    fs::create_directories(folder_ / "no-drivers");
    // A copy, since the drivers' folder is hidden from this pcscd.
    fs::copy_file(VPCD_DRIVER, folder_ / "libifdvpcd.so");
    // The configurations differ only in the name. Port and channel are the same, so a card reaches
    // its slot under whichever one pcscd was started with.
    for (const auto &[subfolder, name] : {std::pair{"readers", FriendlyName},
                                          std::pair{"renamed-readers", OtherFriendlyName},
                                          std::pair{"accented-readers", AccentedFriendlyName}})
        std::ofstream(folder_ / subfolder / "vpcd.conf")
            << "FRIENDLYNAME \"" << name << "\"\n"
            << "DEVICENAME /dev/null:" << FirstPort << "\n" // /dev/null: vpcd listens for cards
            << "LIBPATH " << (folder_ / "libifdvpcd.so").string() << "\n"
            << "CHANNELID " << FirstPort << "\n";
    // The same socket that pcscd creates in /run/pcscd, because StartService binds the run folder
    // there.
    setenv("PCSCLITE_CSOCK_NAME", (folder_ / "run" / "pcscd.comm").c_str(), 1);
    bedInUse = true;
}

PcscTestBed::~PcscTestBed() {
    // Done by hand because members are destroyed only after this body, when pcscd and the folder
    // would already be gone.
    for (auto &card : cards_)
        card.reset();
    StopService();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    bedInUse = false;
}

// pcscd adds the reader's index and the slot to the configured name, so slot 1 gives "Quorvaine
// Test Reader 00 01". The literal 0 before the slot limits this to slots 0 to 9.
std::string PcscTestBed::ReaderName(int slot, Readers readers) {
    return std::string(readers == Readers::Renamed    ? OtherFriendlyName
                       : readers == Readers::Accented ? AccentedFriendlyName
                                                      : FriendlyName) +
           " 00 0" + std::to_string(slot);
}

std::string PcscTestBed::ServiceLog() const {
    std::ifstream in(folder_ / "pcscd.log");
    std::stringstream text;
    text << in.rdbuf();
    return "\n--- pcscd's log ---\n" + text.str();
}

void PcscTestBed::StartService(Readers readers) {
    if (servicePid_ > 0)
        Fail("pcscd is already running");
    const std::string log = (folder_ / "pcscd.log").string();
    const std::string run = (folder_ / "run").string();
    const std::string noDrivers = (folder_ / "no-drivers").string();
    const std::string config =
        (folder_ / (readers == Readers::Virtual    ? "readers"
                    : readers == Readers::Renamed  ? "renamed-readers"
                    : readers == Readers::Accented ? "accented-readers"
                                                   : "no-readers"))
            .string();
#ifdef PCSCD_WITHOUT_POLKIT
    // A pcscd built with polkit asks it about every client; there is none here.
    const char *argv[] = {PCSCD_PROGRAM, "--foreground", "--disable-polkit", "--config",
                          config.c_str(), nullptr};
#else
    const char *argv[] = {PCSCD_PROGRAM, "--foreground", "--config", config.c_str(), nullptr};
#endif
    // Appending keeps the output of earlier starts in the same bed, so ServiceLog shows them all.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0)
        Fail(SystemError("open"));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        Fail(SystemError("fork"));
    if (pid == 0) {
        DieWithParent(parent);
        if (unshare(CLONE_NEWNS) != 0)
            ChildFailed(logFd, "unshare of the mounts");
        // Mounts are often shared with the parent namespace, and without this step the ones below
        // could show up in the system's own.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ChildFailed(logFd, "making the mounts private");
        // This hides whatever was under /run, so the bed's folder must lie elsewhere for the next
        // bind to find it.
        if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            ChildFailed(logFd, "mounting a private /run");
        if (mkdir("/run/pcscd", 0755) != 0 ||
            mount(run.c_str(), "/run/pcscd", nullptr, MS_BIND, nullptr) != 0)
            ChildFailed(logFd, "binding the run folder to /run/pcscd");
        // ENOENT means there is no such folder and so no drivers to hide; pcscd can start all the
        // same.
        if (mount(noDrivers.c_str(), "/usr/lib/pcsc/drivers", nullptr, MS_BIND, nullptr) != 0 &&
            errno != ENOENT)
            ChildFailed(logFd, "hiding the USB reader drivers");
        if (dup2(nullFd, STDIN_FILENO) < 0 || dup2(logFd, STDOUT_FILENO) < 0 ||
            dup2(logFd, STDERR_FILENO) < 0)
            ChildFailed(logFd, "dup2");
        execv(argv[0], const_cast<char **>(argv));
        ChildFailed(logFd, "exec of pcscd");
    }
    close(logFd);
    close(nullFd);
    // Stored before the wait, which polls this id, and so that StopService can still end pcscd if
    // the wait times out.
    servicePid_ = pid;
    readers_ = readers;
    WaitForReaders(readers);
}

void PcscTestBed::WaitForReaders(Readers readers) {
    // Waits for the highest slot, so for two slots the name ending in 00 01. The empty name for
    // None matches nothing, as the loop below stops at an empty name.
    const std::string wanted = readers == Readers::None ? "" : ReaderName(Slots - 1, readers);
    const auto deadline = Clock::now() + ReadyTimeout;
    for (;;) {
        int status = 0;
        // This collects the child, so the id is cleared before throwing and is not signalled
        // later. The status is the raw wait status: exit code 1 appears as 256.
        if (waitpid(servicePid_, &status, WNOHANG) == servicePid_) {
            servicePid_ = -1;
            Fail("pcscd ended at its start, with status " + std::to_string(status) + ServiceLog());
        }
        SCARDCONTEXT context;
        // Fails until pcscd has its socket open, which just means another round.
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) ==
            SCARD_S_SUCCESS) {
            char names[4096];
            DWORD size = sizeof names;
            const LONG result = SCardListReaders(context, nullptr, names, &size);
            SCardReleaseContext(context);
            // Only this answer proves that pcscd is up and has no readers; other errors keep the
            // loop going.
            if (readers == Readers::None && result == SCARD_E_NO_READERS_AVAILABLE)
                return;
            if (result == SCARD_S_SUCCESS) {
                // The list is a run of zero-terminated names closed by an empty one.
                for (const char *name = names; *name != '\0'; name += std::strlen(name) + 1)
                    if (name == wanted)
                        return;
            }
        }
        if (Clock::now() > deadline)
            Fail("pcscd did not list its readers within 10 s" + ServiceLog());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PcscTestBed::StopService() {
    if (servicePid_ > 0)
        Reap(servicePid_, SIGTERM);
    servicePid_ = -1;
}

VirtualCardProcess &PcscTestBed::InsertCard(int slot, const std::string &content) {
    // Slot 0 uses port 35963 and slot 1 uses 35964. The slot indexes cards_ directly, so it must
    // be 0 or 1.
    cards_[slot] = std::make_unique<VirtualCardProcess>(FirstPort + slot, content);
    WaitForCard(slot, true);
    return *cards_[slot];
}

// The reference holds until another card is inserted in this slot or the bed is destroyed.
VirtualCardProcess &PcscTestBed::Card(int slot) {
    if (!cards_[slot])
        Fail("no card was put in slot " + std::to_string(slot));
    return *cards_[slot];
}

void PcscTestBed::RemoveCard(int slot) {
    // The process goes on running with the card out, which is why ReinsertCard can talk to it
    // again.
    Card(slot).Control("remove");
    WaitForCard(slot, false);
}

void PcscTestBed::ReinsertCard(int slot) {
    Card(slot).Control("insert");
    WaitForCard(slot, true);
}

void PcscTestBed::WaitForCard(int slot, bool present) {
    SCARDCONTEXT context;
    LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result != SCARD_S_SUCCESS)
        Fail(std::string("test bed: no PC/SC context: ") + pcsc_stringify_error(result));
    const std::string name = ReaderName(slot, readers_);
    SCARD_READERSTATE state{};
    state.szReader = name.c_str();
    // Unaware makes the first call return at once with the present state, so a card that is
    // already there is not missed.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + ReadyTimeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Checked only when waiting for an arrival. The context is released before Fail throws, as
        // nothing else would release it.
        if (present && cards_[slot] && !cards_[slot]->Running()) {
            SCardReleaseContext(context);
            Fail("the virtual card for slot " + std::to_string(slot) + " has ended");
        }
        // In short steps, to notice a card that ended.
        result = left > 0 ? SCardGetStatusChange(context, static_cast<DWORD>(std::min<long long>(left, 100)),
                                                 &state, 1)
                          : SCARD_E_TIMEOUT;
        // With 250 ms left the call waits 100 and a timeout only ends that step; with 60 ms left
        // it waits 60 and a timeout is final.
        if (result == SCARD_E_TIMEOUT && left > 100)
            continue;
        if (result != SCARD_S_SUCCESS)
            break;
        const DWORD seen = state.dwEventState;
        // A mute card is in the slot but did not answer its power-up, so it does not count as
        // arrived yet and the wait goes on.
        if (present ? (seen & SCARD_STATE_PRESENT) && !(seen & SCARD_STATE_MUTE)
                    : (seen & SCARD_STATE_EMPTY) != 0)
            break;
        // Handing the seen state back as the known one makes the next call block until something
        // changes, instead of returning at once.
        state.dwCurrentState = seen & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    if (result != SCARD_S_SUCCESS)
        Fail("pcscd did not see the card in slot " + std::to_string(slot) +
             (present ? " arrive" : " go") + ": " + pcsc_stringify_error(result) + ServiceLog());
}

std::vector<std::string> VirtualCardProcess::Commands() {
    std::vector<std::string> commands;
    // Compares whole words, so "on reset FFB0000004 off" leaves FFB0000004. A new power event
    // would have to be added here, or it would count as a command.
    for (const std::string &event : Log())
        if (event != "on" && event != "off" && event != "reset")
            commands.push_back(event);
    return commands;
}
