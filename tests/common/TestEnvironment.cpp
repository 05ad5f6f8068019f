#include "TestEnvironment.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace hlr::test {

namespace {
QTemporaryDir *root()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hlr-test-XXXXXX"));
    return &dir;
}
} // namespace

void isolateEnvironment()
{
    const QByteArray base = root()->path().toUtf8();
    for (const char *sub : {"config", "data", "cache"})
        QDir().mkpath(QString::fromUtf8(base + '/' + sub));
    setenv("XDG_CONFIG_HOME", base + "/config", 1);
    setenv("XDG_DATA_HOME", base + "/data", 1);
    setenv("XDG_CACHE_HOME", base + "/cache", 1);
    const QByteArray domain =
        "test-" + QByteArray::number(getpid()) + '-' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    setenv("HLR_NDI_DOMAIN", domain.constData(), 1);
    // Senders stay on loopback and announce nothing on the network, unless the
    // suite runs inside a lab host to exercise network discovery (halvaro-netlab).
    if (qgetenv("HLR_TEST_DISCOVERY") != "network")
        setenv("HLR_NDI_LOOPBACK", "1", 1);
    unsetenv("HLR_DEBUG");
}

QString isolatedRoot() { return root()->path(); }

QString binDir()
{
    const QByteArray dir = qgetenv("HLR_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
}

} // namespace hlr::test
