#pragma once

// The options the executable itself answers before any application object
// exists: --help and --version print and end, --headless picks the router
// without a window. Everything else is left to Qt (-platform, -style…).
class CommandLine
{
public:
    CommandLine(int argc, char **argv);

    bool headless() const { return m_headless; }
    /// The show file given with --show, "" for none.
    const char *showFile() const { return m_showFile; }
    /// True when the options were answered (help, version) and the process should end.
    bool finished() const { return m_finished; }

private:
    bool m_headless = false;
    bool m_finished = false;
    const char *m_showFile = "";
};
