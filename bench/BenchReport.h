#pragma once

#include <optional>
#include <string>
#include <vector>

// Prints figures as `figure value unit` lines and, on machines with at least
// four cores, whether each target is met; collects the verdict.
class BenchReport
{
public:
    BenchReport();

    void figure(const std::string &name, double value, const std::string &unit);
    // A figure the runtime in use cannot measure is printed as n/a.
    void figure(const std::string &name, std::optional<double> value, const std::string &unit);
    // `text` says what the target is, e.g. "transport.clocked.fps >= 29.5".
    void target(const std::string &text, bool met);
    // Not judged (printed as n/a) when a figure it needs is unknown.
    void target(const std::string &text, std::optional<bool> met);
    // 0 when every judged target was met (or nothing was judged), 1 otherwise.
    int finish() const;

    int cores() const { return m_cores; }
    bool judging() const { return m_cores >= 4; }

    // A private discovery domain and loopback-only senders for this process and
    // its children, before the runtime reads its environment.
    static void isolateRuntime();

private:
    int m_cores;
    int m_failed = 0;
};
