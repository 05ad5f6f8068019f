#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// This executable started again with other arguments, to play the other side
// of a cross-process measurement; its standard output comes back line by line.
class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string> &arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // CPU seconds the child has used so far (user and system); 0 when unknown.
    double cpuSeconds() const;
    // The next line without its newline; false at the end or after the time-out.
    bool readLine(std::string &line, int timeoutMs);
    // The next line that begins with `prefix`, passing over the others (a child
    // prints comment lines too, such as the runtime it uses, first); false at the
    // end or when none came within the time-out (for the whole wait).
    bool waitForLine(const std::string &prefix, std::string &line, int timeoutMs);
    // SIGTERM, then SIGKILL if it does not end within a few seconds.
    void stop();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};
