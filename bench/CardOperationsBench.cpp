// The cost of each card operation through TCardAccess against the same entry
// called directly with a record prepared once, on the simulated reader.
//
// The two are timed in alternating batches within one benchmark, so that a
// drift of the machine touches both alike; the "ratio" counter is the time
// through TCardAccess over the direct time (target: at most 1.10).
#include "card/CardAccess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Batch = 64;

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

// Times `direct` and `through` in alternating batches. `before`, where
// given, runs untimed ahead of each call (for operations that need the reader
// in a given state), and each call is then timed on its own.
template <typename Direct, typename Through, typename Before>
void Compare(benchmark::State &state, Direct direct, Through through, Before before) {
    Clock::duration directTime{}, throughTime{};
    auto timeBatch = [&](auto call, Clock::duration &total) {
        if constexpr (std::is_same_v<Before, std::nullptr_t>) {
            const auto start = Clock::now();
            for (int i = 0; i < Batch; ++i)
                call();
            total += Clock::now() - start;
        } else {
            for (int i = 0; i < Batch; ++i) {
                before();
                const auto start = Clock::now();
                call();
                total += Clock::now() - start;
            }
        }
    };
    for (auto _ : state) {
        timeBatch(direct, directTime);
        timeBatch(through, throughTime);
    }
    const double calls = static_cast<double>(state.iterations()) * Batch;
    state.counters["direct_ns"] = std::chrono::duration<double, std::nano>(directTime).count() / calls;
    state.counters["TCardAccess_ns"] =
        std::chrono::duration<double, std::nano>(throughTime).count() / calls;
    state.counters["ratio"] = static_cast<double>(throughTime.count()) / directTime.count();
}

void OpenReader(benchmark::State &state) {
    TCardAccess &card = Card();
    Compare(
        state, [&] { benchmark::DoNotOptimize(card.Library.AC_Open(255, 15)); },
        [&] { card.OpenReader(); }, nullptr);
    card.StartSession();
}

void StartSession(benchmark::State &state) {
    TCardAccess &card = Card();
    TSessionRecord session{};
    session.Bytes[0] = 11;
    const std::int32_t handle = card.Library.ReaderHandle;
    Compare(
        state, [&] { benchmark::DoNotOptimize(card.Library.AC_StartSession(handle, &session)); },
        [&] { card.StartSession(); }, nullptr);
}

void ReadCode(benchmark::State &state) {
    TCardAccess &card = Card();
    TApduRecord apdu{};
    apdu.INS = InsReadCode;
    apdu.Le = CodeLength;
    const std::int32_t handle = card.Library.ReaderHandle;
    Compare(
        state,
        [&] {
            benchmark::DoNotOptimize(card.Library.AC_ExchangeAPDU(handle, &apdu));
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(card.ReadCode()); }, nullptr);
}

void WriteCode(benchmark::State &state) {
    TCardAccess &card = Card();
    TApduRecord apdu{};
    apdu.INS = InsWriteCode;
    apdu.Lc = CodeLength;
    std::memcpy(apdu.SendData, "5678", 5);
    const std::int32_t handle = card.Library.ReaderHandle;
    const std::string code = "5678";
    Compare(
        state, [&] { benchmark::DoNotOptimize(card.Library.AC_ExchangeAPDU(handle, &apdu)); },
        [&] { card.WriteCode(code); }, nullptr);
}

// Closing needs an open reader each time: both reopen it, untimed.
void CloseReader(benchmark::State &state) {
    TCardAccess &card = Card();
    Compare(
        state,
        [&] {
            const std::int32_t handle = card.Library.ReaderHandle;
            benchmark::DoNotOptimize(card.Library.AC_EndSession(handle));
            benchmark::DoNotOptimize(card.Library.AC_Close(handle));
        },
        [&] { card.CloseReader(); }, [&] { card.OpenReader(); });
    card.OpenReader();
    card.StartSession();
}

} // namespace

BENCHMARK(OpenReader)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(StartSession)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadCode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(WriteCode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CloseReader)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    // A card of the benchmark's own, never the user's, in memory where the
    // system has a memory file system, so that writes measure the code and
    // not the disk.
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    const auto state = folder / "card-operations-bench-card";
    // Binary: the card holds exactly eight hex digits and a line feed.
    { std::ofstream(state, std::ios::binary) << "31323334\n"; }
#if defined(_WIN32)
    // The C runtime's environment, which the reader library reads; an empty
    // value removes the variable.
    _putenv_s("SIMREADER_STATE_FILE", state.string().c_str());
    _putenv_s("SIMREADER_FAULTS", "");
    _putenv_s("SIMREADER_OPEN_RESULT", "");
#else
    setenv("SIMREADER_STATE_FILE", state.c_str(), 1);
    unsetenv("SIMREADER_FAULTS");
    unsetenv("SIMREADER_OPEN_RESULT");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(state);
}
