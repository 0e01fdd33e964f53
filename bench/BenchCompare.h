// BenchCompare: the one way our benchmarks report. Each comparison runs our code and a
// baseline (the raw library doing the same work in this process) alternately, so drift of
// the machine falls on both sides, at least five times each, and prints per side the median
// and the spread (min..max and the interquartile range) of the runs, then the ratio of the
// medians as our speed over the baseline's. Never a best-of.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace orva::bench {

struct Summary {
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
};

inline double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const double pos = q * double(sorted.size() - 1);
    const size_t lo = size_t(pos);
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - double(lo));
}

inline Summary summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Summary s;
    if (values.empty()) return s;
    s.median = quantile(values, 0.5);
    s.q1 = quantile(values, 0.25);
    s.q3 = quantile(values, 0.75);
    s.min = values.front();
    s.max = values.back();
    return s;
}

// Seconds one call of work takes.
inline double timeSeconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs per side: --runs N on the command line or BENCH_RUNS, never fewer than 5.
inline int runsFromArgs(int argc, char** argv, int fallback = 7) {
    int runs = fallback;
    if (const char* env = std::getenv("BENCH_RUNS")) runs = std::atoi(env);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    return std::max(runs, 5);
}

struct Side {
    std::string name;
    std::function<double()> run; // one run: seconds it took
};

// The result of one comparison; ratio = baseline median time / our median time (1 = as fast).
struct Comparison {
    Summary ours, baseline;
    double ratio = 0;
};

// Runs both sides `runs` times, alternating, and prints the report. `work` and `unit` turn
// seconds into a rate for the report (for example bytes and "MiB/s"); with work 0 the times
// are shown in milliseconds.
inline Comparison compare(const char* title, int runs, const Side& ours, const Side& baseline,
                          double work = 0, const char* unit = "", double unitScale = 1, double target = 0) {
    std::vector<double> a, b;
    ours.run(); // warm-up, not counted
    baseline.run();
    for (int i = 0; i < runs; ++i) {
        a.push_back(ours.run());
        b.push_back(baseline.run());
    }
    Comparison c{summarize(a), summarize(b), 0};
    c.ratio = c.ours.median > 0 ? c.baseline.median / c.ours.median : 0;
    auto show = [&](const std::string& name, const Summary& s) {
        if (work > 0) {
            // A rate: the slowest run gives the smallest rate.
            auto rate = [&](double seconds) { return seconds > 0 ? work / unitScale / seconds : 0; };
            std::printf("  %-28s median %10.1f %s  (min %.1f .. max %.1f, IQR %.1f .. %.1f)\n", name.c_str(),
                        rate(s.median), unit, rate(s.max), rate(s.min), rate(s.q3), rate(s.q1));
        } else {
            std::printf("  %-28s median %10.3f ms  (min %.3f .. max %.3f, IQR %.3f .. %.3f)\n", name.c_str(),
                        s.median * 1e3, s.min * 1e3, s.max * 1e3, s.q1 * 1e3, s.q3 * 1e3);
        }
    };
    std::printf("%s (%d runs each)\n", title, runs);
    show(ours.name, c.ours);
    show(baseline.name, c.baseline);
    if (target > 0)
        std::printf("  ratio %.3f of the baseline's speed by the median (target >= %.2f): %s\n", c.ratio,
                    target, c.ratio >= target ? "met" : "NOT MET");
    else
        std::printf("  ratio %.3f of the baseline's speed by the median\n", c.ratio);
    std::fflush(stdout);
    return c;
}

} // namespace orva::bench
