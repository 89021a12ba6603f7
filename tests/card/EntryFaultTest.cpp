// Faults inside a reader library's entries, through the fake reader library
// (FakeReader.h) faulting on request, loaded by bare name as the tool loads
// its own.
#include "RaiseFault.h"
#include "TestEnvironment.h"

#include "card/CardAccess.h"
#include "card/EntryGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The platform's error class stands in here as the window's own error.
struct WindowError {
    std::string message;
};

struct FaultRow;

class EntryFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log = fs::temp_directory_path() / "entry-fault-test.log";
        fs::remove(log);
        SetVariable("FAKE_READER_LOG", log.string());
        SetVariable("FAKE_READER_FAULT", "");
        ASSERT_TRUE(card.Library.Load());
        card.Library.Bind();
        card.OnFailure = [](const std::string &report) { ADD_FAILURE() << report; };
        card.OnFault = [](const std::string &message) { throw WindowError{message}; };
    }
    void TearDown() override {
        SetVariable("FAKE_READER_FAULT", "");
        SetVariable("FAKE_READER_LOG", "");
        fs::remove(log);
    }

    // The entries called since the last look, one a line.
    std::string Called() {
        std::string calls;
        {
            std::ifstream in(log);
            calls.assign(std::istreambuf_iterator<char>(in), {});
        }
        fs::remove(log);
        return calls;
    }

    // Raises the row's fault, checks its message and that nothing went on
    // past it, then that the card goes on.
    void ExpectRaisedNamedAndTheCardGoesOn(const FaultRow &row);

    fs::path log;
    TCardAccess card;
};

// What the message says after the address, which changes from run to run.
std::string AfterTheAddress(const std::string &message, const std::string &fault) {
    const std::string start = fault + " \xE0 l'adresse ";
    if (message.compare(0, start.size(), start) != 0)
        return "(does not start with the fault's name) " + message;
    const std::size_t digits = 2 * sizeof(void *);
    const std::string address = message.substr(start.size(), digits);
    if (address.size() != digits ||
        address.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return "(no address of " + std::to_string(digits) + " hex digits) " + message;
    return message.substr(start.size() + digits);
}

// Where 32-bit Wine runs under QEMU's user-mode emulation (machines whose
// kernel refuses 32-bit code), a fault reaches Wine without a trustworthy
// trap number, and Wine names it as it can: an access violation came as an
// illegal instruction, a division fault as an invalid floating-point
// operation. The test runner names the kernel entry that emulates, if one
// does; there only the place, the module and the entry are checked.
bool FaultsComeEmulated() {
#if defined(_WIN32) && !defined(_WIN64)
    const char *entry = std::getenv("QUORVAINE_I386_EMULATED_BY");
    return entry != nullptr && *entry != '\0';
#else
    return false;
#endif
}

// A fault asked of an entry, the operation that calls it, and the message's
// name of the fault and what it says after the place.
struct FaultRow {
    const char *fault;
    void (*operation)(TCardAccess &);
    const char *name;
    const char *tail;
};

void EntryFaultTest::ExpectRaisedNamedAndTheCardGoesOn(const FaultRow &c) {
    SCOPED_TRACE(c.fault);
    const std::string zero(2 * sizeof(void *), '0');
    const std::string entry = std::string(c.fault).substr(0, std::string(c.fault).find(':'));
    SetVariable("FAKE_READER_FAULT", c.fault);
    std::string message;
    try {
        c.operation(card);
        ADD_FAILURE() << "no error was raised";
    } catch (const WindowError &error) {
        message = error.message;
    }
    std::string tail = c.tail;
    if (!tail.empty())
        tail += zero;
    const std::string place = " dans le module 'ACSR2032.DLL' (entr\xE9"
                              "e " +
                              entry + ")";
    if (FaultsComeEmulated())
        EXPECT_NE(message.find(place), std::string::npos) << message;
    else
        EXPECT_EQ(AfterTheAddress(message, c.name), place + tail);
    EXPECT_EQ(Called(), entry + "\n") << "the operation went on past the fault";

    // The program goes on, and so does the card.
    SetVariable("FAKE_READER_FAULT", "");
    card.OpenReader();
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1234");
    Called();
}

TEST_F(EntryFaultTest, EachEntrysFaultIsRaisedNamedAndTheCardGoesOn) {
    const FaultRow rows[] = {
        {"AC_Open:access", [](TCardAccess &c) { c.OpenReader(); }, "Violation d'acc\xE8s",
         ". Ecriture de l'adresse "},
        {"AC_StartSession:illegal", [](TCardAccess &c) { c.StartSession(); },
         "Instruction ill\xE9gale", ""},
        {"AC_ExchangeAPDU:division", [](TCardAccess &c) { c.ReadCode(); }, "Division par z\xE9ro",
         ""},
        {"AC_ExchangeAPDU:access", [](TCardAccess &c) { c.WriteCode("5678"); },
         "Violation d'acc\xE8s", ". Ecriture de l'adresse "},
        {"AC_EndSession:access", [](TCardAccess &c) { c.CloseReader(); }, "Violation d'acc\xE8s",
         ". Ecriture de l'adresse "},
    };
    for (const auto &row : rows)
        ExpectRaisedNamedAndTheCardGoesOn(row);
}

// Where the system cannot deliver a stack overflow the process ends: this
// test runs in a process of its own (quorvaine_test's APART), so that it
// cannot take the others with it.
TEST_F(EntryFaultTest, AStackOverflowIsRaisedNamedAndTheCardGoesOnTwice) {
    // QEMU's user-mode emulator has no room to deliver a fault on an
    // exhausted stack: it ends itself ("uncaught target signal 11").
    if (FaultsComeEmulated())
        GTEST_SKIP() << "the 32-bit emulator cannot survive a stack overflow";
    const FaultRow rows[] = {
        {"AC_StartSession:stack", [](TCardAccess &c) { c.StartSession(); },
         "D\xE9"
         "bordement de pile",
         ""},
        // Twice: the stack is ready for the next overflow.
        {"AC_ExchangeAPDU:stack", [](TCardAccess &c) { c.ReadCode(); },
         "D\xE9"
         "bordement de pile",
         ""},
    };
    for (const auto &row : rows)
        ExpectRaisedNamedAndTheCardGoesOn(row);
}

TEST_F(EntryFaultTest, WithoutOnFaultAReaderFaultIsThrown) {
    card.OnFault = nullptr;
    SetVariable("FAKE_READER_FAULT", "AC_Open:access");
    EXPECT_THROW(card.OpenReader(), ReaderFault);
}

// Faults the library, or a system function it calls, handles itself never
// reach the guard: the entry returns, its result is used, and the guard
// still takes the next fault nobody handles.
TEST_F(EntryFaultTest, FaultsTheLibraryHandlesItselfAreLeftToIt) {
    const struct {
        const char *kind;
        std::uint8_t handle;
    } cases[] = {
        {"cxx", 5},
        {"ownframe", 7},
#if defined(_WIN32)
        {"isbadreadptr", 1},
        {"lstrlen", 0},
#else
        {"lazy", 42},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Under the 32-bit emulator an access violation reaches Wine as an
        // illegal instruction, which no handler of an access violation (the
        // system's own included) recognises: there they fail without any guard.
        if (FaultsComeEmulated() && std::string(c.kind) != "cxx") {
            std::printf("skipped %s: under the 32-bit emulator an access violation comes as an "
                        "illegal instruction\n",
                        c.kind);
            continue;
        }
        SetVariable("FAKE_READER_FAULT", std::string("AC_Open:") + c.kind);
        try {
            card.OpenReader();
        } catch (const WindowError &error) {
            ADD_FAILURE() << error.message;
        }
        EXPECT_EQ(card.Library.ReaderHandle, c.handle);
        EXPECT_EQ(Called(), "AC_Open\n");

        SetVariable("FAKE_READER_FAULT", "AC_StartSession:access");
        EXPECT_THROW(card.StartSession(), WindowError);
        SetVariable("FAKE_READER_FAULT", "");
        card.StartSession();
        EXPECT_EQ(card.ReadCode(), "1234");
        Called();
    }
}

// Ending the tool cannot fault twice the same way: the entry that faulted is
// left out the next time, the other one is called.
TEST_F(EntryFaultTest, ClosingAgainAfterAFaultLeavesOutTheEntryThatFaulted) {
    card.OpenReader();
    Called();
    SetVariable("FAKE_READER_FAULT", "AC_EndSession:access");
    EXPECT_THROW(card.CloseReader(), WindowError);
    EXPECT_EQ(Called(), "AC_EndSession\n");
    card.CloseReader();
    EXPECT_EQ(Called(), "AC_Close\n");

    SetVariable("FAKE_READER_FAULT", "AC_Close:illegal");
    EXPECT_THROW(card.CloseReader(), WindowError);
    card.CloseReader();
    EXPECT_EQ(Called(), "AC_Close\n");
}

// The guard is armed only while an entry runs: the tool's own faults are
// crashes, as before.
TEST(EntryGuardDeathTest, AFaultOutsideAnEntryIsStillACrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::int32_t result = 0;
    EntryFault fault;
    auto returns = [] { return 7; };
    ASSERT_TRUE(CallGuarded(returns, result, fault));
    EXPECT_EQ(result, 7);
    auto faults = [] { return RaiseFault("access"); };
    EXPECT_FALSE(CallGuarded(faults, result, fault));
    EXPECT_DEATH(RaiseFault("access"), "");
}

// Guards nest, and run on several threads at once: the innermost guard of the
// thread that faults takes the fault, and the others stay armed.
TEST(EntryGuard, NestedAndConcurrentGuardsEachTakeTheirOwnFault) {
    std::int32_t result = 0;
    EntryFault fault;
    auto nested = [] {
        std::int32_t innerResult = 0;
        EntryFault inner;
        auto faults = [] { return RaiseFault("access"); };
        bool innerReturned = true;
        // Another thread's guard, armed while this one is.
        std::thread other([&] { innerReturned = CallGuarded(faults, innerResult, inner); });
        other.join();
        if (innerReturned || inner.address == 0)
            return 1;
        innerReturned = CallGuarded(faults, innerResult, inner);
        if (innerReturned || inner.address == 0)
            return 2;
        return RaiseFault("division");
    };
    EXPECT_FALSE(CallGuarded(nested, result, fault)) << "returned " << result;
    if (!FaultsComeEmulated()) {
        EXPECT_EQ(fault.kind, EntryFault::Kind::DivisionByZero);
    }
    auto returns = [] { return 7; };
    EXPECT_TRUE(CallGuarded(returns, result, fault));
    EXPECT_EQ(result, 7);
}

#if !defined(_WIN32)

struct Handlers {
    struct sigaction actions[4];
    sigset_t mask;
};

Handlers Current() {
    Handlers now{};
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    for (int i = 0; i < 4; ++i)
        sigaction(signals[i], nullptr, &now.actions[i]);
    pthread_sigmask(SIG_SETMASK, nullptr, &now.mask);
    return now;
}

void ExpectSame(const Handlers &before, const Handlers &after) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<void *>(after.actions[i].sa_sigaction),
                  reinterpret_cast<void *>(before.actions[i].sa_sigaction));
        EXPECT_EQ(after.actions[i].sa_flags, before.actions[i].sa_flags);
    }
    for (int signal = 1; signal < NSIG; ++signal)
        EXPECT_EQ(sigismember(&after.mask, signal), sigismember(&before.mask, signal))
            << "signal " << signal;
}

// The library's own handler, installed when it loaded, and the process's
// mask are as they were after calls that return, fault, handle their own
// fault and nest; a mask the library set before it faulted is not kept.
TEST_F(EntryFaultTest, TheProcesssHandlersAndMaskStayAsTheyWere) {
    const Handlers before = Current();
    card.OpenReader();
    ExpectSame(before, Current());
    SetVariable("FAKE_READER_FAULT", "AC_StartSession:access");
    EXPECT_THROW(card.StartSession(), WindowError);
    ExpectSame(before, Current());
    SetVariable("FAKE_READER_FAULT", "AC_StartSession:lazy");
    card.StartSession();
    ExpectSame(before, Current());

    std::int32_t result = 0;
    EntryFault fault;
    auto blocksThenFaults = [] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        std::int32_t inner = 0;
        EntryFault innerFault;
        auto faults = [] { return RaiseFault("illegal"); };
        CallGuarded(faults, inner, innerFault);
        return RaiseFault("access");
    };
    EXPECT_FALSE(CallGuarded(blocksThenFaults, result, fault));
    ExpectSame(before, Current());
    Called();
}

// A handler the library installs during a call stays after it.
void LibrarysLateHandler(int, siginfo_t *, void *) {}

TEST(EntryGuard, LeavesAHandlerInstalledDuringTheCall) {
    struct sigaction was {
    }, now{};
    sigaction(SIGBUS, nullptr, &was);
    std::int32_t result = 0;
    EntryFault fault;
    auto installs = [] {
        struct sigaction late {};
        late.sa_sigaction = LibrarysLateHandler;
        late.sa_flags = SA_SIGINFO;
        return sigaction(SIGBUS, &late, nullptr);
    };
    ASSERT_TRUE(CallGuarded(installs, result, fault));
    sigaction(SIGBUS, &was, &now);
    EXPECT_EQ(now.sa_sigaction, &LibrarysLateHandler);
}

// A SIGSEGV sent to the process is no fault of the entry's: it goes on its
// usual way (here the default action, or the sanitizer's report) instead
// of coming back as an access violation.
TEST(EntryGuardDeathTest, ASentSignalIsNoFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto sends = [] {
        std::int32_t result = 0;
        EntryFault fault;
        auto kills = [] { return kill(getpid(), SIGSEGV); };
        if (!CallGuarded(kills, result, fault))
            std::fprintf(stderr, "taken for an access violation\n");
        std::exit(0);
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer ends the process with status 1, or aborts where
    // ASAN_OPTIONS asks for abort_on_error.
    auto sanitizerEnds = [](int status) {
        return (WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
               (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    };
    EXPECT_EXIT(sends(), sanitizerEnds, "AddressSanitizer: SEGV");
#else
    EXPECT_EXIT(sends(), testing::KilledBySignal(SIGSEGV), "");
#endif
}

#endif

// Another thread's fault while a guard is armed is a crash, as it would be
// without the guard.
TEST(EntryGuardDeathTest, AnotherThreadsFaultIsStillACrash) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto crashes = [] {
        std::int32_t result = 0;
        EntryFault fault;
        auto waits = [] {
            std::thread([] { RaiseFault("access"); }).join();
            return 0;
        };
        CallGuarded(waits, result, fault);
        std::exit(0);
    };
    EXPECT_DEATH(crashes(), "");
}

#if defined(_WIN32) && !defined(_WIN64)

NT_TIB *ThreadBlock() {
    NT_TIB *block;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

EXCEPTION_DISPOSITION NTAPI LibrarysOwnHandler(EXCEPTION_RECORD *, void *, CONTEXT *, void *) {
    return ExceptionContinueSearch;
}

// A 32-bit library that puts a handler frame of its own on the thread's chain
// and then faults leaves that frame in a stack that is gone: the guard puts
// the chain back as it was, or the next exception would walk into it.
TEST(EntryGuard, PutsTheExceptionHandlerChainBack) {
    auto *const before = ThreadBlock()->ExceptionList;
    std::int32_t result = 0;
    EntryFault fault;
    auto faults = [] {
        EXCEPTION_REGISTRATION_RECORD frame{};
        frame.Next = ThreadBlock()->ExceptionList;
        frame.Handler = LibrarysOwnHandler;
        ThreadBlock()->ExceptionList = &frame;
        return RaiseFault("access");
    };
    EXPECT_FALSE(CallGuarded(faults, result, fault));
    EXPECT_EQ(ThreadBlock()->ExceptionList, before);
}

#endif

} // namespace
