#include "CommandLine.h"

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] = "Usage: halvaro [--headless] [--show FILE]\n"
                     "Multiviewer and router of NDI video streams for live-event control rooms.\n"
                     "Without options it opens the application window.\n"
                     "\n"
                     "Options:\n"
                     "  --headless     Run the NDI router alone, without a window or a display:\n"
                     "                 its outputs, fallbacks and scenes, and the OSC and HTTP\n"
                     "                 control as the settings store switches them on. Logs go to\n"
                     "                 standard error; SIGTERM or SIGINT stops it cleanly.\n"
                     "  --show FILE    Load the show FILE (a .halvaro-show document) before\n"
                     "                 starting; a file that is refused changes nothing and\n"
                     "                 ends the program with exit code 2.\n"
                     "  -h, --help     Display this help and exit.\n"
                     "  -v, --version  Display the version and exit.\n"
                     "\n"
                     "Environment:\n"
                     "  HLR_DEBUG      Print where the settings are and what starts.\n";

} // namespace

CommandLine::CommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--headless") == 0) {
            m_headless = true;
        } else if (std::strcmp(arg, "--show") == 0 && i + 1 < argc) {
            m_showFile = argv[++i];
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(kHelp, stdout);
            m_finished = true;
            return;
        } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
            std::printf("halvaro %s\n", HLR_VERSION);
            m_finished = true;
            return;
        }
    }
}
