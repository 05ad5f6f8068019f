#include "SettingsLock.h"

#include "settings/SettingsStore.h"

#include <QFileInfo>
#include <QLockFile>

namespace settingslock {

bool takeOverStale()
{
    const QString path = SettingsStore::fileName() + QStringLiteral(".lock");
    if (!QFileInfo::exists(path))
        return false;
    // Any age counts as stale here: a holder that is alive keeps its own lock on
    // the file, and QLockFile never removes a file that is still locked so.
    QLockFile lock(path);
    lock.setStaleLockTime(1);
    if (!lock.tryLock(0))
        return false;
    lock.unlock();
    return true;
}

} // namespace settingslock
