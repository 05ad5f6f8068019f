#include "SourceOrder.h"

#include <QLocale>

#include <algorithm>

namespace {

// Qt collates the C locale code point by code point, ignoring the numeric and
// case settings; such a process sorts as the French UI reads.
QLocale readingLocale()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::French, QLocale::France);
    return locale;
}

} // namespace

SourceOrder::SourceOrder()
    : m_collator(readingLocale())
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void SourceOrder::sort(QStringList &names) const
{
    std::sort(names.begin(), names.end(),
              [this](const QString &a, const QString &b) { return m_collator.compare(a, b) < 0; });
}
