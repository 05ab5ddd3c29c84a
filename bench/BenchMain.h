#pragma once
// The main of every benchmark program: the runs are shown as the flags ask, and the exit
// status is non-zero when a benchmark ended with an error (SkipWithError: the work it
// times was not done) or when no benchmark matched, so that a script that runs them
// notices.  The library's own main exits with 0 in both cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace benchmain {

class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) errored_ = errored_ || run.error_occurred;
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }
    bool errored() const { return errored_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown_{benchmark::CreateDefaultDisplayReporter()};
    bool errored_ = false;
};

inline int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ErrorNotingReporter reporter;
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (matched == 0) {
        std::fprintf(stderr, "%s: no benchmark matched\n", argv[0]);
        return 1;
    }
    if (reporter.errored()) {
        std::fprintf(stderr, "%s: a benchmark did not do its work\n", argv[0]);
        return 1;
    }
    return 0;
}

}  // namespace benchmain
