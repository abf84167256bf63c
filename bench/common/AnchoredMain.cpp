/*
 * Benchmark entry point that prints, below Google Benchmark's usual report, how many times longer
 * a measured family takes than its anchors. AnchorFamily fills a table of pairs; as results
 * arrive, AnchorReporter collects their times by run name, and Finalize divides the medians. main
 * adds default flags and hands the reporter to the library. Pairs must be registered before
 * Finalize reads them, and a ratio appears only when both sides left usable times.
 */
#include "AnchoredMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace benchanchor {
namespace {

struct Anchor {
    std::string family;
    std::string meaning;   // what the ratio compares; empty: the work over its anchor
};

std::map<std::string, std::vector<Anchor>>& anchors()
{
    // Built at the first call, so a registration made during static initialisation finds the map
    // ready.
    static std::map<std::string, std::vector<Anchor>> byFamily;
    return byFamily;
}

// Two significant digits at least, so that a small ratio does not print as 0.00.
std::string ratioText(double ratio)
{
    char text[32];
    // 0.25 prints as "0.25x", while 0.00423 falls below the limit and prints as "0.0042x".
    std::snprintf(text, sizeof text, ratio >= 0.1 ? "%.2fx" : "%.2gx", ratio);
    return text;
}

// Takes a copy because it sorts. With an even count the two middle values are averaged: 3, 1, 2,
// 10 gives 2.5. Empty input gives 0, which Finalize rejects when it is the anchor's.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The console report as usual, with every repetition kept for the ratios.
class AnchorReporter : public benchmark::ConsoleReporter {
public:
    explicit AnchorReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Each repetition, or only the median when the repetitions are not reported.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Other aggregates, such as the mean or standard deviation, would distort the median,
            // and a failed run has no usable time.
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            Instance& instance = instances_[run.run_name.str()];
            // An empty family marks an entry that operator[] has just created, so each name enters
            // order_ once.
            if (instance.family.empty()) {
                instance.family = run.run_name.function_name;
                order_.push_back(run.run_name.str());
            }
            // Seconds, whatever unit the benchmark prints in.
            instance.seconds.push_back(run.real_accumulated_time / double(std::max<int64_t>(run.iterations, 1)));
            // The rate is inverted into a time: 50 items per second become 0.02 s per item. A zero
            // rate has no inverse and is left out.
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0)
                instance.secondsPerItem.push_back(1.0 / items->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const std::string& name : order_) {
            const Instance& measured = instances_[name];
            const auto anchorFamily = anchors().find(measured.family);
            if (anchorFamily == anchors().end())
                continue;
            for (const Anchor& anchorOf : anchorFamily->second) {
                const std::string& anchorName = anchorOf.family;
                // Null when the anchor left no results, for example because a filter excluded it;
                // the pair is then skipped.
                const Instance* anchor = firstOf(anchorName);
                if (!anchor)
                    continue;
                // Both sides must use the same basis, so one side without item counts puts both on
                // time per iteration. With 0.02 s per item against 0.01 s, the ratio is 2.00x.
                const bool perItem = !measured.secondsPerItem.empty() && !anchor->secondsPerItem.empty();
                const double mine = median(perItem ? measured.secondsPerItem : measured.seconds);
                const double theirs = median(perItem ? anchor->secondsPerItem : anchor->seconds);
                if (theirs <= 0)
                    continue;
                // The heading waits for the first real ratio, so a run without any prints none.
                if (!header) {
                    std::printf("\nAgainst the anchors of the same run (medians; %s):\n",
                                "time per item where both count items, else time per iteration");
                    header = true;
                }
                std::printf("  %-48s %9s  %s\n", name.c_str(), ratioText(mine / theirs).c_str(), anchorName.c_str());
                if (!anchorOf.meaning.empty())
                    std::printf("  %-48s %9s  (%s)\n", "", "", anchorOf.meaning.c_str());
            }
        }
        std::fflush(stdout);
    }

private:
    struct Instance {
        std::string family;
        std::vector<double> seconds;
        std::vector<double> secondsPerItem;
    };
    const Instance* firstOf(const std::string& family) const
    {
        // Searches in the order of reporting, so a family with several argument sets is
        // represented by the first one reported.
        for (const std::string& name : order_)
            if (instances_.at(name).family == family)
                return &instances_.at(name);
        return nullptr;
    }

    std::map<std::string, Instance> instances_;
    std::vector<std::string> order_;
};

} // namespace

bool AnchorFamily(const char* family, const char* anchor, const char* meaning)
{
    // One family can have several anchors, printed in the order they were added. A null meaning
    // becomes empty text, since std::string cannot be built from null.
    anchors()[family].push_back({anchor, meaning ? meaning : ""});
    return true;
}

} // namespace benchanchor

namespace {

bool hasFlag(int argc, char** argv, const char* flag)
{
    // Compares only the flag's length, so "--benchmark_repetitions=3" matches
    // "--benchmark_repetitions" and keeps the default from being added.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Repetitions in random order unless asked otherwise: run one after the
    // other, an anchor and its work can see different machines (other
    // processes, clock changes) and their ratio swings from run to run.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!hasFlag(argc, argv, "--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back(interleaving);
    // argv ends with a null pointer that argc does not count. It is appended before data() is
    // taken, as growing the vector can move its storage.
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Colours only on a terminal.
    benchanchor::AnchorReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
