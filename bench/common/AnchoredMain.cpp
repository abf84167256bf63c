#include "AnchoredMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace benchanchor {
namespace {

std::map<std::string, std::vector<std::string>>& anchors()
{
    static std::map<std::string, std::vector<std::string>> byFamily;
    return byFamily;
}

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
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            Instance& instance = instances_[run.run_name.str()];
            if (instance.family.empty()) {
                instance.family = run.run_name.function_name;
                order_.push_back(run.run_name.str());
            }
            // Seconds, whatever unit the benchmark prints in.
            instance.seconds.push_back(run.real_accumulated_time / double(std::max<int64_t>(run.iterations, 1)));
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
            for (const std::string& anchorName : anchorFamily->second) {
                const Instance* anchor = firstOf(anchorName);
                if (!anchor)
                    continue;
                const bool perItem = !measured.secondsPerItem.empty() && !anchor->secondsPerItem.empty();
                const double mine = median(perItem ? measured.secondsPerItem : measured.seconds);
                const double theirs = median(perItem ? anchor->secondsPerItem : anchor->seconds);
                if (theirs <= 0)
                    continue;
                if (!header) {
                    std::printf("\nAgainst the anchors of the same run (medians; %s):\n",
                                "time per item where both count items, else time per iteration");
                    header = true;
                }
                std::printf("  %-48s %8.2fx  %s\n", name.c_str(), mine / theirs, anchorName.c_str());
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
        for (const std::string& name : order_)
            if (instances_.at(name).family == family)
                return &instances_.at(name);
        return nullptr;
    }

    std::map<std::string, Instance> instances_;
    std::vector<std::string> order_;
};

} // namespace

bool AnchorFamily(const char* family, const char* anchor)
{
    anchors()[family].push_back(anchor);
    return true;
}

} // namespace benchanchor

int main(int argc, char** argv)
{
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
