#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

// The head of one HTTP request as the control API reads it: the request line's
// method and target, the path and query parameters decoded from the target,
// and the headers. Pure parsing of untrusted bytes; nothing is executed.
class HttpRequest
{
public:
    static HttpRequest parse(QByteArrayView bytes);

    /// Length of the head (request line and headers up to and including the
    /// blank line that ends them), or -1 while it is not complete.
    static qsizetype headLength(QByteArrayView bytes);

    /// The request line holds at least a method and a target, and every
    /// header line is a field name, a colon and a value.
    bool isValid() const { return m_valid; }
    QByteArray method() const { return m_method; }
    /// The target exactly as it arrived (still percent-encoded).
    QByteArray target() const { return m_target; }
    /// The target as it may be shown or recorded: the value of every "key"
    /// query item (the access key) replaced by "•••".
    QByteArray shownTarget() const;
    /// The path of the target, fully percent-decoded.
    QString path() const { return m_path; }
    /// The query items, fully decoded, "+" read as a space; a repeated key keeps its last value.
    QMap<QString, QString> parameters() const { return m_parameters; }

    /// The host named by each Host header, lower case, without port, brackets or final dot.
    QStringList hosts() const { return m_hosts; }

    /// The values of every header called `name` (lower case), trimmed, in order.
    QList<QByteArray> headerValues(QByteArrayView name) const;

    /// True when a browser marks the request as sent by a page of another
    /// site: Sec-Fetch-Site "cross-site" or "same-site", or an Origin other
    /// than the one the Host header names. An origin in `allowedOrigins`
    /// ("http://host:port") is let through. Other clients send neither header.
    bool isFromOtherSite(const QStringList &allowedOrigins) const;

    /// True when the request looks sent by a web browser: a browser's
    /// User-Agent ("Mozilla/…"), or any Sec-Fetch-*, Origin or Referer
    /// header. curl, scripts and button panels send none of these.
    bool isFromBrowser() const;

    /// True when a browser shows the request comes from a page of this very
    /// server: the header the web panel adds (`PanelHeader`, which a page of
    /// another origin cannot add without a pre-flight, and those are refused),
    /// Sec-Fetch-Site "same-origin", or an Origin that is the one the Host
    /// header names or one of `allowedOrigins`.
    bool isFromOwnPage(const QStringList &allowedOrigins) const;

    /// The header the web panel sends with every request, lower case.
    static constexpr QByteArrayView PanelHeader = "x-halvaro-panel";

    /// True for an IP address literal or one of `names` (compared ignoring case).
    static bool isAllowedHost(const QString &host, const QStringList &names);

private:
    bool m_valid = false;
    QByteArray m_method;
    QByteArray m_target;
    QString m_path;
    QMap<QString, QString> m_parameters;
    QStringList m_hosts;
    // Every header line of the head: lower-case name, trimmed value.
    QList<std::pair<QByteArray, QByteArray>> m_headers;
};
