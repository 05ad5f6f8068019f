/*
 * Collects metric families and their samples, then writes them as one page of Prometheus text.
 * family() has to come before sample() for a given name; both look the name up with find(). Each
 * sample is formatted at once and added to its family, so text() only has to join the pieces in
 * the order of declaration.
 */
#include "MetricsText.h"

#include <QLocale>

#include <cmath>

void MetricsText::family(const QByteArray &name, Type type, const QString &help)
{
    // The first declaration wins: a repeated name keeps its earlier type, help and samples.
    if (!find(name))
        m_families.append({name, type, help, {}});
}

void MetricsText::sample(const QByteArray &name, const Labels &labels, double value)
{
    Family *family = find(name);
    if (!family)
        return;
    // Kept per family because the format wants a family's lines together, while callers add
    // samples tile by tile.
    QByteArray &line = family->samples;
    line += name;
    if (!labels.isEmpty()) {
        line += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                line += ',';
            // One label gives tile="1"; several are joined by commas.
            line += labels.at(i).first + "=\"" + escapeLabel(labels.at(i).second) + '"';
        }
        line += '}';
    }
    line += ' ' + number(value) + '\n';
}

QByteArray MetricsText::text() const
{
    QByteArray page;
    for (const Family &f : m_families) {
        page += "# HELP " + f.name + ' ' + escapeHelp(f.help) + '\n';
        page += "# TYPE " + f.name + (f.type == Type::Counter ? " counter\n" : " gauge\n");
        page += f.samples;
    }
    return page;
}

QByteArray MetricsText::escapeLabel(const QString &value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    // Going byte by byte is sound in UTF-8: no byte of a multi-byte character equals one of these
    // three.
    for (const char c : utf8) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

QByteArray MetricsText::escapeHelp(const QString &text)
{
    QByteArray out = text.toUtf8();
    // Backslashes first, or the one added for a line break would be doubled in turn.
    out.replace('\\', "\\\\");
    out.replace('\n', "\\n");
    return out;
}

QByteArray MetricsText::number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // The fewest digits that read back as the same double: 0.1 stays "0.1".
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

MetricsText::Family *MetricsText::find(const QByteArray &name)
{
    for (Family &f : m_families)
        if (f.name == name)
            return &f;
    return nullptr;
}
