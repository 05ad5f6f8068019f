#include "BenchReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

BenchReport::BenchReport()
    : m_cores(int(std::thread::hardware_concurrency()))
{
    figure("cores", m_cores, "count");
    if (!judging())
        std::printf("# fewer than 4 cores: figures are reported, targets are not judged\n");
    std::fflush(stdout);
}

void BenchReport::figure(const std::string &name, double value, const std::string &unit)
{
    std::printf("%s %.6g %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

void BenchReport::figure(const std::string &name, std::optional<double> value, const std::string &unit)
{
    if (value) {
        figure(name, *value, unit);
        return;
    }
    std::printf("%s n/a %s\n", name.c_str(), unit.c_str());
    std::fflush(stdout);
}

void BenchReport::target(const std::string &text, std::optional<bool> met)
{
    if (met) {
        target(text, *met);
        return;
    }
    if (judging()) {
        std::printf("# target %s: n/a\n", text.c_str());
        std::fflush(stdout);
    }
}

void BenchReport::target(const std::string &text, bool met)
{
    if (!judging())
        return;
    std::printf("# target %s: %s\n", text.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
    if (!met)
        ++m_failed;
}

int BenchReport::finish() const { return m_failed ? 1 : 0; }

void BenchReport::isolateRuntime()
{
    if (!std::getenv("HLR_NDI_DOMAIN")) {
        const std::string domain = "bench-" + std::to_string(::getpid());
        ::setenv("HLR_NDI_DOMAIN", domain.c_str(), 1);
    }
    // A process the network bench starts inside one of its hosts talks to the
    // lab's network, which reaches nothing outside the bench's namespaces.
    if (!std::getenv("HLR_BENCH_LAB"))
        ::setenv("HLR_NDI_LOOPBACK", "1", 1);
}
