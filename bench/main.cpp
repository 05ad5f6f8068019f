// halvaro-bench SUBCOMMAND [options]: measures and prints one figure per line,
// `figure value unit`, then how the figures compare with their targets.
#include "BenchReport.h"
#include "Subcommands.h"
#include "app/PlainLog.h"

#include "ndi/NdiApi.h"

#include <cstdio>
#include <cstring>

namespace {

const Subcommand kSubcommands[] = {
    {"transport", "frame transport between processes on loopback", runTransportBench},
    {"generators", "test-pattern generators: frame rates and processor time", runGeneratorsBench},
    {"router", "one 1080p30 source through the router to 16 outputs", runRouterBench},
    {"ui",
     "the main window with 16 and 64 live tiles, the router screen with 16 outputs and 40 inputs (needs a display)",
     runUiBench},
    {"logos", "transparent copy of a 6000 x 4000 logo: decode, flood fill, encode", runLogosBench},
    {"tiles", "multiviewer tiles receiving in one application process", runTilesBench},
    {"network", "8 clocked 1080p30 sources between two hosts in network namespaces, found through DNS-SD (needs root)",
     runNetworkBench},
    {"codec", "compressed video (SpeedHQ) at 1080p30: bit rate, PSNR, coding cost, one encode for 16 receivers",
     runCodecBench},
    {"mosaic", "mosaic output: painted frame rate and processor time, 4 to 64 live tiles", runMosaicBench},
    {"threads",
     "the mosaic, 8 test patterns, 16 tiles and 8 router outputs on one core, then two: starts and stops answered",
     runThreadsBench},
};

void usage(FILE *out)
{
    std::fprintf(out, "Usage: halvaro-bench SUBCOMMAND [options]\n\nSubcommands:\n");
    for (const auto &s : kSubcommands)
        std::fprintf(out, "  %-12s %s\n", s.name, s.summary);
}

} // namespace

int main(int argc, char **argv)
{
    plainlog::install();
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 64 : 0;
    }
    BenchReport::isolateRuntime();
    if (!ndi::initialize()) {
        std::fprintf(stderr, "error: %s\n", ndi::runtimeInfo().error.c_str());
        return 1;
    }
    std::printf("# NDI runtime: %s\n", ndi::runtimeInfo().describe().c_str());
    for (const auto &s : kSubcommands)
        if (!std::strcmp(argv[1], s.name))
            return s.run(argc - 1, argv + 1);
    std::fprintf(stderr, "error: unknown subcommand %s\n\n", argv[1]);
    usage(stderr);
    return 64;
}
