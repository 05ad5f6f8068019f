// halvaro-netlab: runs one command inside a host of a network lab, with the
// host's own D-Bus system bus and avahi-daemon, so that the runtime's network
// discovery is on for everything the command starts. The test environment then
// leaves it on too (HLR_TEST_DISCOVERY=network). Used to run the test suite
// with network discovery on; needs root.

#include "NetworkLab.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
// The exit code ctest reads as "skipped".
constexpr int SkipCode = 77;
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int hosts = 1;
    if (args.size() >= 2 && args.first() == QLatin1String("--hosts")) {
        hosts = qBound(1, args.at(1).toInt(), 4);
        args = args.mid(2);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: halvaro-netlab [--hosts N] -- COMMAND [ARGUMENTS...]\n"
                             "Runs COMMAND in the first of N hosts (default 1) joined by a bridge, each with\n"
                             "its own system bus and avahi-daemon; exits with the command's exit code, or 77\n"
                             "when no lab can be built here (not root, a program missing).\n");
        return 2;
    }
    const QString reason = NetworkLab::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "halvaro-netlab: skipped: %s\n", qPrintable(reason));
        return SkipCode;
    }
    NetworkLab lab(hosts);
    for (int i = 0; lab.ready() && i < hosts; ++i)
        lab.startAvahi(i);
    if (!lab.ready()) {
        std::fprintf(stderr, "halvaro-netlab: %s\n", qPrintable(lab.error()));
        return 1;
    }
    QProcessEnvironment env = lab.environment(0);
    env.insert(QStringLiteral("HLR_TEST_DISCOVERY"), QStringLiteral("network"));
    // The first host keeps the machine's own name, as the suite expects.
    env.remove(QStringLiteral("HLR_NDI_MACHINE"));
    QProcess *command = lab.start(0, args.first(), args.mid(1), env, QProcess::ForwardedChannels);
    if (!command->waitForStarted(10000)) {
        std::fprintf(stderr, "halvaro-netlab: cannot start %s\n", qPrintable(args.first()));
        return 1;
    }
    command->waitForFinished(-1);
    return command->exitStatus() == QProcess::NormalExit ? command->exitCode() : 1;
}
