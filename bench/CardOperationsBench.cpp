// The cost of each card operation through TCardAccess against the same entry
// called directly with a record prepared once, on the simulated reader.
#include "RatioReporter.h"

#include "card/CardAccess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TCardAccess &Card() {
    static TCardAccess card = [] {
        TCardAccess loaded;
        if (!loaded.Library.Load()) {
            std::fprintf(stderr, "cannot load ACSR2032.DLL\n");
            std::exit(1);
        }
        loaded.Library.Bind();
        loaded.OnFailure = [](const std::string &report) {
            std::fprintf(stderr, "failure: %s\n", report.c_str());
            std::exit(1);
        };
        loaded.OpenReader();
        loaded.StartSession();
        return loaded;
    }();
    return card;
}

std::int32_t Handle() { return Card().Library.ReaderHandle; }

void OpenReader_through(benchmark::State &state) {
    for (auto _ : state)
        Card().OpenReader();
    Card().StartSession();
}
void OpenReader_direct(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Card().Library.AC_Open(255, 15));
    Card().StartSession();
}

void StartSession_through(benchmark::State &state) {
    for (auto _ : state)
        Card().StartSession();
}
void StartSession_direct(benchmark::State &state) {
    TSessionRecord session{};
    session.Bytes[0] = 11;
    for (auto _ : state)
        benchmark::DoNotOptimize(Card().Library.AC_StartSession(Handle(), &session));
}

void ReadCode_through(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Card().ReadCode());
}
void ReadCode_direct(benchmark::State &state) {
    TApduRecord apdu{};
    apdu.INS = InsReadCode;
    apdu.Le = CodeLength;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Card().Library.AC_ExchangeAPDU(Handle(), &apdu));
        benchmark::ClobberMemory();
    }
}

void WriteCode_through(benchmark::State &state) {
    const std::string code = "5678";
    for (auto _ : state)
        Card().WriteCode(code);
}
void WriteCode_direct(benchmark::State &state) {
    TApduRecord apdu{};
    apdu.INS = InsWriteCode;
    apdu.Lc = CodeLength;
    std::memcpy(apdu.SendData, "5678", 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(Card().Library.AC_ExchangeAPDU(Handle(), &apdu));
}

// Closing needs an open reader each time; both variants reopen it untimed.
void CloseReader_through(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        Card().OpenReader();
        state.ResumeTiming();
        Card().CloseReader();
    }
    Card().OpenReader();
    Card().StartSession();
}
void CloseReader_direct(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        Card().OpenReader();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Card().Library.AC_EndSession(Handle()));
        benchmark::DoNotOptimize(Card().Library.AC_Close(Handle()));
    }
    Card().OpenReader();
    Card().StartSession();
}

} // namespace

BENCHMARK(OpenReader_direct)->Name("OpenReader/direct")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(OpenReader_through)->Name("OpenReader/TCardAccess")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(StartSession_direct)->Name("StartSession/direct")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(StartSession_through)->Name("StartSession/TCardAccess")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReadCode_direct)->Name("ReadCode/direct")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReadCode_through)->Name("ReadCode/TCardAccess")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(WriteCode_direct)->Name("WriteCode/direct")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(WriteCode_through)->Name("WriteCode/TCardAccess")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(CloseReader_direct)->Name("CloseReader/direct")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(CloseReader_through)->Name("CloseReader/TCardAccess")->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // A card of the benchmark's own, never the user's, in memory where the
    // system has a memory file system, so that writes measure the code and
    // not the disk.
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    const auto state = folder / "card-operations-bench-card";
    { std::ofstream(state) << "31323334\n"; }
    setenv("SIMREADER_STATE_FILE", state.c_str(), 1);
    unsetenv("SIMREADER_FAULTS");
    unsetenv("SIMREADER_OPEN_RESULT");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("direct");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove(state);
}
