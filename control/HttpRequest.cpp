#include "HttpRequest.h"

#include <QHostAddress>
#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

QString normalisedHost(QByteArrayView value)
{
    QString host = QString::fromUtf8(value).trimmed();
    if (host.startsWith(u'[')) {
        const qsizetype end = host.indexOf(u']');
        host = end > 0 ? host.mid(1, end - 1) : host.mid(1);
    } else if (host.count(u':') == 1) {
        host.truncate(host.indexOf(u':'));
    }
    if (host.endsWith(u'.'))
        host.chop(1);
    return host.toLower();
}

// An origin as scheme, host and port, for comparison; empty when the text is
// not an origin (the browser's "null", a path, garbage).
struct Origin
{
    QString scheme;
    QString host;
    int port = -1;
    bool isValid() const { return !host.isEmpty(); }
    friend bool operator==(const Origin &, const Origin &) = default;
};

Origin originOf(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || !url.userInfo().isEmpty())
        return {};
    return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

// The origin a page served by this server has, as the browser names the server in Host.
Origin ownOrigin(QByteArrayView hostHeader)
{
    return originOf(QStringLiteral("http://") + QString::fromUtf8(hostHeader));
}

bool sameOriginText(const QString &origin, const QString &listed)
{
    const Origin a = originOf(origin);
    const Origin b = originOf(listed);
    if (a.isValid() || b.isValid())
        return a == b;
    return !origin.trimmed().isEmpty() && origin.trimmed().compare(listed.trimmed(), Qt::CaseInsensitive) == 0;
}

// The characters of a token (RFC 9110, 5.6.2), which a field name is made of.
bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != '\0' && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

} // namespace

qsizetype HttpRequest::headLength(QByteArrayView bytes)
{
    // Lines end with CR LF or a bare LF, as the parser reads them.
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes.at(at + 1) == '\n')
            return at + 2;
        if (at + 2 < bytes.size() && bytes.at(at + 1) == '\r' && bytes.at(at + 2) == '\n')
            return at + 3;
    }
    return -1;
}

QList<QByteArray> HttpRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : m_headers) {
        if (key == name)
            values.append(value);
    }
    return values;
}

bool HttpRequest::isFromOtherSite(const QStringList &allowedOrigins) const
{
    const QList<QByteArray> origins = headerValues("origin");
    const auto listed = [&allowedOrigins](const QByteArray &origin) {
        for (const QString &allowed : allowedOrigins) {
            if (sameOriginText(QString::fromUtf8(origin), allowed))
                return true;
        }
        return false;
    };
    for (const QByteArray &site : headerValues("sec-fetch-site")) {
        const QByteArray word = site.toLower();
        if ((word == "cross-site" || word == "same-site")
            && (origins.isEmpty() || !std::all_of(origins.cbegin(), origins.cend(), listed)))
            return true;
    }
    const QList<QByteArray> hostHeaders = headerValues("host");
    const Origin own = hostHeaders.isEmpty() ? Origin() : ownOrigin(hostHeaders.first());
    for (const QByteArray &origin : origins) {
        const Origin from = originOf(QString::fromUtf8(origin));
        if (!(own.isValid() && from == own) && !listed(origin))
            return true;
    }
    return false;
}

bool HttpRequest::isFromBrowser() const
{
    for (const auto &[name, value] : m_headers) {
        if (name.startsWith("sec-fetch-") || name == "origin" || name == "referer")
            return true;
        if (name == "user-agent" && value.startsWith("Mozilla/"))
            return true;
    }
    return false;
}

bool HttpRequest::isFromOwnPage(const QStringList &allowedOrigins) const
{
    for (const auto &[name, value] : m_headers) {
        if (name == PanelHeader && !value.isEmpty())
            return true;
        if (name == "sec-fetch-site" && value.compare("same-origin", Qt::CaseInsensitive) == 0)
            return true;
    }
    // An origin that is neither foreign nor listed was refused before this.
    const QList<QByteArray> origins = headerValues("origin");
    return !origins.isEmpty() && !isFromOtherSite(allowedOrigins);
}

QByteArray HttpRequest::shownTarget() const
{
    const qsizetype mark = m_target.indexOf('?');
    if (mark < 0)
        return m_target;
    // Names are read as parse() reads them, so that "k%65y=" or "key+" cannot
    // carry an accepted key past this.
    QList<QByteArray> items = m_target.sliced(mark + 1).split('&');
    for (QByteArray &item : items) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.first(equals);
        if (QUrl::fromPercentEncoding(QByteArray(name).replace('+', ' ')) == QLatin1String("key"))
            item = name + "=\u2022\u2022\u2022";
    }
    return m_target.first(mark + 1) + items.join('&');
}

HttpRequest HttpRequest::parse(QByteArrayView bytes)
{
    HttpRequest request;
    const qsizetype lineEnd = bytes.indexOf(QByteArrayView("\r\n"));
    const QByteArray line = (lineEnd < 0 ? bytes : bytes.first(lineEnd)).toByteArray();
    const QList<QByteArray> pieces = line.split(' ');
    if (pieces.size() >= 2) {
        request.m_valid = true;
        request.m_method = pieces.at(0);
        request.m_target = pieces.at(1);
        // "+" stands for a space, as web forms write it; "%2B" stays a plus.
        const QString text = QString::fromUtf8(request.m_target).replace(u'+', QLatin1String("%20"));
        const QUrl url(text, QUrl::TolerantMode);
        request.m_path = url.path(QUrl::FullyDecoded);
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items)
            request.m_parameters.insert(item.first, item.second);
    }

    // Header lines end with CR LF; a bare LF is accepted too, so that no Host
    // header escapes the check through an unusual line ending.
    qsizetype start = bytes.indexOf('\n');
    while (start >= 0 && start + 1 < bytes.size()) {
        start += 1;
        qsizetype end = bytes.indexOf('\n', start);
        QByteArrayView header = bytes.sliced(start, (end < 0 ? bytes.size() : end) - start);
        if (header.endsWith('\r'))
            header.chop(1);
        if (header.isEmpty())
            break;
        // A field name is a token right up to its colon: "Host : x", a folded
        // line or a line without a colon would be read one way here and
        // another way by whatever stands in front of this server.
        const qsizetype colon = header.indexOf(':');
        if (colon <= 0 || !std::all_of(header.begin(), header.begin() + colon, isTokenChar)) {
            request.m_valid = false;
            break;
        }
        const QByteArray name = header.first(colon).toByteArray().toLower();
        if (name == "host")
            request.m_hosts.append(normalisedHost(header.sliced(colon + 1)));
        request.m_headers.append({name, header.sliced(colon + 1).toByteArray().trimmed()});
        start = end;
    }
    return request;
}

bool HttpRequest::isAllowedHost(const QString &host, const QStringList &names)
{
    if (host.isEmpty())
        return false;
    if (QHostAddress().setAddress(host))
        return true;
    for (QString name : names) {
        if (name.endsWith(u'.'))
            name.chop(1);
        if (!name.isEmpty() && host.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
