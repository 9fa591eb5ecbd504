#pragma once

// A console reporter that also keeps the median time per iteration of each
// benchmark run with repetitions, so a program can print its ratios; a
// benchmark with arguments is also kept as "<name>/<args>".

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          run.iterations > 0) {
        const double median = run.real_accumulated_time / static_cast<double>(run.iterations);
        medians[run.run_name.function_name] = median;
        if (!run.run_name.args.empty())
          medians[run.run_name.function_name + "/" + run.run_name.args] = median;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};
