// Prints Google Benchmark's table, then the ratio of each benchmark named
// "<Operation>/<variant>" to the one named "<Operation>/<baseline>".
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    std::string baseline_;
    std::map<std::string, std::map<std::string, double>> nsPerIteration_; // operation -> variant
};
