#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A page in the Prometheus text exposition format (version 0.0.4): families of
// samples, each family written once with its HELP and TYPE lines however its
// samples were added, label values and help texts escaped as the format asks.
class MetricsText
{
public:
    enum class Type {
        Gauge,
        Counter
    };
    /// Label names (plain ASCII identifiers) and their values, in order.
    using Labels = QList<QPair<QByteArray, QString>>;

    /// Declares a family; a second declaration of the same name is ignored.
    void family(const QByteArray &name, Type type, const QString &help);
    /// One sample of a family declared before.
    void sample(const QByteArray &name, const Labels &labels, double value);

    /// The whole page, families in the order they were declared.
    QByteArray text() const;

    /// The media type a scraper expects for text().
    static QByteArray contentType() { return QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"); }
    /// A label value as written between its quotes: backslash, double quote
    /// and line feed escaped.
    static QByteArray escapeLabel(const QString &value);
    /// A HELP text: backslash and line feed escaped.
    static QByteArray escapeHelp(const QString &text);
    /// A sample value: the shortest form that reads back the same, NaN, +Inf, -Inf.
    static QByteArray number(double value);

private:
    struct Family
    {
        QByteArray name;
        Type type;
        QString help;
        QByteArray samples;
    };
    Family *find(const QByteArray &name);

    QList<Family> m_families;
};
