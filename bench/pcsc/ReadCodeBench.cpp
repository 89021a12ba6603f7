// The cost of one read of the code through the PC/SC reader library, against
// the same READ BINARY sent with a bare SCardTransmit, both to the same
// virtual card in a private pcscd (PcscTestBed.h). The library should add
// next to nothing to the round trip through pcscd: the ratio printed last.
//
//   ReadCode/raw          SCardTransmit of FF B0 00 00 04 on a connection of our own
//   ReadCode/library      AC_ExchangeAPDU with the tool's read record
//   ReadCode/TCardAccess  the tool's own ReadCode
#include "PcscTestBed.h"
#include "RatioReporter.h"

#include "card/CardAccess.h"

#include <benchmark/benchmark.h>
#include <winscard.h>

#include <dlfcn.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Stop(const std::string &why) {
    std::fprintf(stderr, "pcsc_read_code_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Stack {
    PcscTestBed bed;
    TCardAccess card;
    SCARDCONTEXT context = 0;
    SCARDHANDLE raw = 0;
    DWORD protocol = 0;

    Stack() {
        bed.StartService();
        bed.InsertCard(0, "1234");
        if (!card.Library.Load())
            Stop("cannot load ACSR2032.DLL");
        card.Library.Bind();
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(card.Library.AC_Open), &info) == 0 ||
            !std::string(info.dli_fname).ends_with("bin/pcsc/ACSR2032.DLL"))
            Stop("loaded a reader library other than bin/pcsc/ACSR2032.DLL");
        card.OnFailure = [](const std::string &report) { Stop("the tool reports " + report); };
        card.OpenReader();
        card.StartSession();
        if (card.ReadCode() != "1234")
            Stop("the library did not read the card's code");

        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
            SCardConnect(context, PcscTestBed::ReaderName(0).c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &raw, &protocol) != SCARD_S_SUCCESS)
            Stop("cannot connect to the virtual card");
    }
    ~Stack() {
        card.CloseReader();
        SCardDisconnect(raw, SCARD_LEAVE_CARD);
        SCardReleaseContext(context);
    }
};

Stack *stack = nullptr;

void ReadCode_raw(benchmark::State &state) {
    const BYTE command[] = {0xFF, 0xB0, 0x00, 0x00, 0x04};
    const SCARD_IO_REQUEST *pci =
        stack->protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    BYTE reply[258];
    for (auto _ : state) {
        DWORD length = sizeof reply;
        if (SCardTransmit(stack->raw, pci, command, sizeof command, nullptr, reply, &length) !=
                SCARD_S_SUCCESS ||
            length != 6)
            state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(reply);
    }
}

void ReadCode_library(benchmark::State &state) {
    TReaderLibrary &library = stack->card.Library;
    TApduRecord apdu{};
    apdu.INS = InsReadCode;
    apdu.Le = CodeLength;
    for (auto _ : state) {
        if (library.AC_ExchangeAPDU(library.ReaderHandle, &apdu) < 0)
            state.SkipWithError("library read failed");
        benchmark::ClobberMemory();
    }
}

void ReadCode_through(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(stack->card.ReadCode());
}

} // namespace

BENCHMARK(ReadCode_raw)->Name("ReadCode/raw")->MinTime(0.05)->Repetitions(40)->ReportAggregatesOnly(true);
BENCHMARK(ReadCode_library)->Name("ReadCode/library")->MinTime(0.05)->Repetitions(40)->ReportAggregatesOnly(true);
BENCHMARK(ReadCode_through)->Name("ReadCode/TCardAccess")->MinTime(0.05)->Repetitions(40)->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // Repetitions of the three in random order, so that a slow spell of the
    // machine does not fall on one of them only.
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // Each read is a round trip through three processes, one running at a
    // time. On one core, with pcscd and the card inheriting it, its cost no
    // longer depends on where the scheduler wakes each one up, which made the
    // medians of the same work differ by several percent.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &cpus))
                last = cpu;
        CPU_ZERO(&cpus);
        CPU_SET(last, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
    }
    try {
        stack = new Stack;
    } catch (const std::exception &error) {
        Stop(error.what());
    }
    RatioReporter reporter("raw");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete stack;
}
