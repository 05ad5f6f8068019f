// Prints the table of the settings store's keys, as docs/settings.md holds it.
#include "settings/SettingsTable.h"

#include <cstdio>

int main()
{
    const QByteArray text = settingstable::markdown().toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
