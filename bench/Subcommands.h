#pragma once

// The subcommands of halvaro-bench. Each lives in its own source file and is
// listed once in the table of main.cpp.
struct Subcommand
{
    const char *name;
    const char *summary;
    /// The options it takes, one "--name [VALUE]  what it does" per line; "" for none.
    const char *options;
    int (*run)(int argc, char **argv);
};

int runTransportBench(int argc, char **argv);
int runGeneratorsBench(int argc, char **argv);
int runRouterBench(int argc, char **argv);
int runUiBench(int argc, char **argv);
int runLogosBench(int argc, char **argv);
int runTilesBench(int argc, char **argv);
int runMosaicBench(int argc, char **argv);
int runNetworkBench(int argc, char **argv);
int runCodecBench(int argc, char **argv);
int runThreadsBench(int argc, char **argv);
int runCompareBench(int argc, char **argv);
int runLoudnessBench(int argc, char **argv);
int runSyncBench(int argc, char **argv);
int runSettingsBench(int argc, char **argv);
