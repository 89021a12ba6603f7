// Faults inside a reader library's entries, through a library that faults on
// request (FaultingReader.cpp), loaded by bare name as the tool loads its own.
#include "RaiseFault.h"

#include "card/CardAccess.h"
#include "card/EntryGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(_WIN32)
#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

void SetEnv(const char *name, const std::string &value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str()); // an empty value removes the variable
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

// The platform's error class stands in here as the window's own error.
struct WindowError {
    std::string message;
};

class EntryFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = fs::temp_directory_path() / "entry-fault-test.log";
        fs::remove(log);
        SetEnv("FAULTING_READER_LOG", log.string());
        SetEnv("FAULTING_READER_FAULT", "");
        ASSERT_TRUE(card.Library.Load());
        card.Library.Bind();
        card.OnFailure = [](const std::string &report) { ADD_FAILURE() << report; };
        card.OnFault = [](const std::string &message) { throw WindowError{message}; };
    }
    void TearDown() override {
        SetEnv("FAULTING_READER_FAULT", "");
        SetEnv("FAULTING_READER_LOG", "");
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
    if (address.size() != digits || address.find_first_not_of("0123456789ABCDEF") != std::string::npos)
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

TEST_F(EntryFaultTest, EachEntrysFaultIsRaisedNamedAndTheCardGoesOn) {
    const std::string zero(2 * sizeof(void *), '0');
    const struct {
        const char *fault;
        void (*operation)(TCardAccess &);
        const char *name;
        const char *tail;
    } cases[] = {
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string entry = std::string(c.fault).substr(0, std::string(c.fault).find(':'));
        SetEnv("FAULTING_READER_FAULT", c.fault);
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
        const std::string place = " dans le module 'ACSR2032.DLL' (entr\xE9" "e " + entry + ")";
        if (FaultsComeEmulated())
            EXPECT_NE(message.find(place), std::string::npos) << message;
        else
            EXPECT_EQ(AfterTheAddress(message, c.name), place + tail);
        EXPECT_EQ(Called(), entry + "\n") << "the operation went on past the fault";

        // The program goes on, and so does the card.
        SetEnv("FAULTING_READER_FAULT", "");
        card.OpenReader();
        card.StartSession();
        EXPECT_EQ(card.ReadCode(), "1234");
        Called();
    }
}

TEST_F(EntryFaultTest, WithoutOnFaultAReaderFaultIsThrown) {
    card.OnFault = nullptr;
    SetEnv("FAULTING_READER_FAULT", "AC_Open:access");
    EXPECT_THROW(card.OpenReader(), ReaderFault);
}

// Ending the tool cannot fault twice the same way: the entry that faulted is
// left out the next time, the other one is called.
TEST_F(EntryFaultTest, ClosingAgainAfterAFaultLeavesOutTheEntryThatFaulted) {
    card.OpenReader();
    Called();
    SetEnv("FAULTING_READER_FAULT", "AC_EndSession:access");
    EXPECT_THROW(card.CloseReader(), WindowError);
    EXPECT_EQ(Called(), "AC_EndSession\n");
    card.CloseReader();
    EXPECT_EQ(Called(), "AC_Close\n");

    SetEnv("FAULTING_READER_FAULT", "AC_Close:illegal");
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

#if !defined(_WIN32)

void ProgramsOwnHandler(int, siginfo_t *, void *) {}

// A sanitizer's handler, or the program's own, is back once the call is over.
TEST(EntryGuard, PutsThePreviousSignalHandlersBack) {
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    struct sigaction own {}, saved[4], after {};
    own.sa_sigaction = ProgramsOwnHandler;
    own.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(sigaction(signals[i], &own, &saved[i]), 0);
    std::int32_t result = 0;
    EntryFault fault;
    auto faults = [] { return RaiseFault("division"); };
    EXPECT_FALSE(CallGuarded(faults, result, fault));
    EXPECT_EQ(fault.kind, EntryFault::Kind::DivisionByZero);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(sigaction(signals[i], &saved[i], &after), 0);
        EXPECT_EQ(after.sa_sigaction, &ProgramsOwnHandler) << "signal " << signals[i];
        EXPECT_TRUE(after.sa_flags & SA_ONSTACK) << "signal " << signals[i];
    }
}

#endif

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
