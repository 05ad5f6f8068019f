#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

// The head of one HTTP request as the control API reads it: the request line's
// method and target, the path and query parameters decoded from the target,
// and the Host headers. Pure parsing of untrusted bytes; nothing is executed.
class HttpRequest
{
public:
    static HttpRequest parse(QByteArrayView bytes);

    /// The request line holds at least a method and a target.
    bool isValid() const { return m_valid; }
    QByteArray method() const { return m_method; }
    /// The target exactly as it arrived (still percent-encoded).
    QByteArray target() const { return m_target; }
    /// The path of the target, fully percent-decoded.
    QString path() const { return m_path; }
    /// The query items, fully decoded, "+" read as a space; a repeated key keeps its last value.
    QMap<QString, QString> parameters() const { return m_parameters; }

    /// The host named by each Host header, lower case, without port, brackets or final dot.
    QStringList hosts() const { return m_hosts; }

    /// True for an IP address literal or one of `names` (compared ignoring case).
    static bool isAllowedHost(const QString &host, const QStringList &names);

private:
    bool m_valid = false;
    QByteArray m_method;
    QByteArray m_target;
    QString m_path;
    QMap<QString, QString> m_parameters;
    QStringList m_hosts;
};
