// halvaro-bench SUBCOMMAND [options]: measures and prints one figure per line,
// `figure value unit`, then how the figures compare with their targets.
#include "BenchReport.h"
#include "Subcommands.h"
#include "app/PlainLog.h"

#include "ndi/NdiApi.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Picks one benchmark by the first argument and runs it. main() answers help and refuses unknown
// names and options before it starts the NDI runtime, then hands the remaining arguments to the
// function of the matching row. The options text of a row does two jobs: usage() prints it as
// help, and unknownOption() takes it as the list of accepted options. A new option must therefore
// begin a line of that text and be followed by a space or a line break, or it is refused.
const Subcommand kSubcommands[] = {
    {"transport", "frame transport between processes on loopback",
     "--quick  shorter measuring windows\n--drawn  only the pictures drawn whole, copied or lent",
     runTransportBench},
    {"generators", "test-pattern generators: frame rates and processor time",
     "--seconds S  measuring time of each case", runGeneratorsBench},
    {"router", "one 1080p30 source through the router to 16 outputs",
     "--quick  one short round\n--outputs N  outputs carrying the source (1-16, default 16)", runRouterBench},
    {"ui",
     "the main window with 16 and 64 live tiles, the router screen with 16 outputs and 40 inputs (needs a display)",
     "--seconds S  measuring time of each case\n--grid 4|8  one wall size only\n--sources N  live sources\n"
     "--only tiles|sources|router  one part only",
     runUiBench},
    {"logos", "transparent copy of a 6000 x 4000 logo: decode, flood fill, encode", "RUNS  rounds (default 5)",
     runLogosBench},
    {"tiles", "multiviewer tiles receiving in one application process",
     "--quick  shorter measuring windows\n--seconds S  measuring time of the remote wall\n"
     "--remote PATTERN COUNT  instead, an 8 x 8 wall of COUNT sources named PATTERN (%1: 1 to COUNT)",
     runTilesBench},
    {"network", "8 clocked 1080p30 sources between two hosts in network namespaces, found through DNS-SD (needs root)",
     "--three-hosts  instead, three hosts: A publishes, B relays with the headless router, C receives\n"
     "--wall  instead, 64 sources of host A on an 8 x 8 wall in host B over a 1 Gbit/s link",
     runNetworkBench},
    {"codec", "compressed video (SpeedHQ) at 1080p30: bit rate, PSNR, coding cost, one encode for 16 receivers",
     "--quick  shorter measuring windows", runCodecBench},
    {"mosaic", "mosaic output: painted frame rate and processor time, 4 to 64 live tiles",
     "--seconds S  measuring time of each case", runMosaicBench},
    {"threads",
     "the mosaic, 8 test patterns, 16 tiles and 8 router outputs on one core, then two: starts and stops answered",
     "--seconds S  length of each case\n--resolution 0-3  the generators' picture size", runThreadsBench},
    {"compare",
     "beside other software on this machine, in one run: SpeedHQ coding against libavcodec alone; a 1080p30 TCP "
     "sender with 1 and 16 receivers against GStreamer's tcpserversink (when gst-launch-1.0 is installed); the same "
     "sender through shared memory, against GStreamer's shmsink (when its bad plug-ins are installed)",
     "--quick  fewer and shorter rounds\n--rounds N  alternating rounds of each case (default 5)\n"
     "--only codec|tcp|shm  one part only",
     runCompareBench},
    {"loudness",
     "loudness on a receive thread: processor time per second of a stereo, 8- and 16-channel 48 kHz source",
     "--seconds S  audio measured per case (default 120)", runLoudnessBench},
    {"sync", "lip sync on a receive thread: processor time per second of a 1080p25 source, with and without marks",
     "--seconds S  source measured per case (default 120)", runSyncBench},
    {"settings",
     "one settings write in a full store: its cost to the calling thread, beside one record appended to a file",
     "--writes N  writes measured (default 400)", runSettingsBench},
};

void usage(FILE *out)
{
    std::fprintf(out, "Usage: halvaro-bench SUBCOMMAND [options]\n       halvaro-bench SUBCOMMAND --help\n\n"
                      "Subcommands:\n");
    // The name column is 12 wide; a longer name would push its summary out of line.
    for (const auto &s : kSubcommands)
        std::fprintf(out, "  %-12s %s\n", s.name, s.summary);
}

void usage(FILE *out, const Subcommand &s)
{
    std::fprintf(out, "Usage: halvaro-bench %s%s\n\n%s\n", s.name, *s.options ? " [options]" : "", s.summary);
    if (*s.options) {
        std::fprintf(out, "\nOptions:\n");
        // Walks the text line by line without copying it. For "router" the first line is 24
        // characters, so the pointer moves on by 25, past the line break. The last line has no
        // break: adding 0 leaves the pointer on the terminating zero, which ends the loop.
        for (const char *line = s.options; *line;) {
            const char *end = std::strchr(line, '\n');
            const size_t length = end ? size_t(end - line) : std::strlen(line);
            // The text goes on after this line, so the precision limits what is printed; printf
            // takes it as an int.
            std::fprintf(out, "  %.*s\n", int(length), line);
            line += length + (end ? 1 : 0);
        }
    }
}

bool helpAsked(int argc, char **argv)
{
    // Index 0 is the subcommand's name, since main() passes argv + 1.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    return false;
}

// An option the subcommand does not list; the child processes' own modes
// ("--serve-…", "--case") are left to the subcommand.
const char *unknownOption(const Subcommand &s, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Words without two leading dashes, such as an option's value or the RUNS of "logos", pass
        // unchecked.
        if (arg.rfind("--", 0) != 0 || arg.rfind("--serve-", 0) == 0 || arg == "--case")
            continue;
        // The leading line break lets the first option match the same pattern as the later ones.
        const std::string listed = "\n" + std::string(s.options);
        // The whole word must match: "--outputs" is found in the router's text, but "--out" is
        // not, and neither is "--outputs=4", so a value has to be a separate argument.
        if (listed.find("\n" + arg + " ") == std::string::npos && listed.find("\n" + arg + "\n") == std::string::npos)
            return argv[i];
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    plainlog::install();
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        // Without arguments the text goes to stderr with status 64, as for the other usage errors;
        // help that was asked for goes to stdout with status 0.
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 64 : 0;
    }
    const Subcommand *chosen = nullptr;
    for (const auto &s : kSubcommands)
        if (!std::strcmp(argv[1], s.name))
            chosen = &s;
    if (!chosen) {
        std::fprintf(stderr, "error: unknown subcommand %s\n\n", argv[1]);
        usage(stderr);
        return 64;
    }
    // Asking for help, or mistyping an option, measures nothing.
    if (helpAsked(argc - 1, argv + 1)) {
        usage(stdout, *chosen);
        return 0;
    }
    // Tested after the help request, since --help stands in none of the options texts and would be
    // refused here.
    if (const char *unknown = unknownOption(*chosen, argc - 1, argv + 1)) {
        std::fprintf(stderr, "error: unknown option %s\n\n", unknown);
        usage(stderr, *chosen);
        return 64;
    }
    // Called ahead of ndi::initialize(), so that what it sets up is in place when the runtime
    // starts.
    BenchReport::isolateRuntime();
    if (!ndi::initialize()) {
        std::fprintf(stderr, "error: %s\n", ndi::runtimeInfo().error.c_str());
        return 1;
    }
    std::printf("# NDI runtime: %s\n", ndi::runtimeInfo().describe().c_str());
    // The function finds its own name in argv[0], and its result becomes the exit status.
    return chosen->run(argc - 1, argv + 1);
}
