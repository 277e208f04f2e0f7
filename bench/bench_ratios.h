/*
 * Builds the argv that benchmark::Initialize gets, then collects the median rows while
 * benchmark::RunSpecifiedBenchmarks reports through MedianReporter, and prints goal checks from
 * them. The expected order is withRepetitionDefaults, Initialize, RunSpecifiedBenchmarks with the
 * reporter, then medians() and printRatio. A name with no median reads as zero, which printRatio
 * reports as not measured.
 */
#pragma once

// Shared by the benchmark programs: repetitions and interleaving by default, the medians of one
// run collected by name, and ratios printed from them against their goals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vel::bench {

// argv with five interleaved repetitions and aggregate-only output unless the caller chose.
inline std::vector<char*> withRepetitionDefaults(int argc, char** argv) {
    // Static, so the strings outlive this call: the returned pointers point into them.
    static std::vector<std::string> extra;
    std::vector<char*> args(argv, argv + argc);
    // Prefix match, so "--benchmark_repetitions=3" counts as the flag given and keeps the caller's
    // value.
    auto given = [&](const char* flag) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
        return false;
    };
    if (!given("--benchmark_repetitions")) extra.push_back("--benchmark_repetitions=5");
    if (!given("--benchmark_enable_random_interleaving"))
        extra.push_back("--benchmark_enable_random_interleaving=true");
    if (!given("--benchmark_display_aggregates_only"))
        extra.push_back("--benchmark_display_aggregates_only=true");
    // Pointers are taken only after every push_back to extra, so no later growth of extra can move
    // them.
    for (std::string& s : extra) args.push_back(s.data());
    args.push_back(nullptr);
    args.pop_back();
    return args;
}

class Medians {
  public:
    struct Entry {
        double real = 0, cpu = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Entry> entries;

    double cpu(const std::string& name) const { return find(name).cpu; }
    double real(const std::string& name) const { return find(name).real; }
    double counter(const std::string& name, const std::string& key) const {
        const auto& c = find(name).counters;
        const auto it = c.find(key);
        return it == c.end() ? 0.0 : it->second;
    }

  private:
    // A missing name prints a note and yields a static all-zero entry rather than failing.
    const Entry& find(const std::string& name) const {
        static const Entry none;
        const auto it = entries.find(name);
        if (it == entries.end()) std::printf("  (no median for %s in this run)\n", name.c_str());
        return it == entries.end() ? none : it->second;
    }
};

// The console output as usual, and the median of each benchmark kept under "function/args".
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Only the "median" aggregate is kept; single repetitions and the other aggregates
            // pass through to the console only.
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            Medians::Entry e;
            // Adjusted times are in the benchmark's own Unit, so milliseconds and microseconds
            // benchmarks differ in scale.
            e.real = r.GetAdjustedRealTime();
            e.cpu = r.GetAdjustedCPUTime();
            for (const auto& [key, counter] : r.counters) e.counters[key] = counter.value;
            m_medians.entries[name] = e;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const Medians& medians() const { return m_medians; }

  private:
    Medians m_medians;
};

inline void printRatio(const char* what, double a, double b, double goal) {
    if (a <= 0 || b <= 0) {
        std::printf("  %s: not measured in this run\n", what);
        return;
    }
    // For example a = 3.0 and b = 2.0 give 1.50, which meets a goal of 2.0.
    const double ratio = a / b;
    std::printf("  %s = %.2f (goal: at most %.2f) %s\n", what, ratio, goal,
                ratio <= goal ? "met" : "NOT MET");
}

}  // namespace vel::bench
