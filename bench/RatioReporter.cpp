/*
 * Collects median times while the usual table prints, then divides each variant's time by the
 * baseline's. ReportRuns fills the map that Finalize reads, so a benchmark run without aggregates
 * gets no ratio.
 */
#include "RatioReporter.h"

#include <cstdio>

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Each benchmark runs several times; the median stands for it.
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
            continue;
        const std::string name = run.benchmark_name();
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos)
            continue;
        // The name goes on with run settings after the variant, so the next slash ends it:
        // ReadCode/raw/repeats:40_median gives "raw".
        const std::string variant = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
        nsPerIteration_[name.substr(0, slash)][variant] =
            run.GetAdjustedRealTime(); // in the run's time unit, the same for every run here
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nratio to %s (lower is better)\n", baseline_.c_str());
    for (const auto &[operation, variants] : nsPerIteration_) {
        const auto base = variants.find(baseline_);
        // An operation without a usable baseline is left out, which also avoids dividing by zero.
        if (base == variants.end() || base->second <= 0)
            continue;
        for (const auto &[variant, time] : variants)
            if (variant != baseline_)
                std::printf("  %-16s %s/%s = %.3f\n", operation.c_str(), variant.c_str(),
                            baseline_.c_str(), time / base->second);
    }
}
