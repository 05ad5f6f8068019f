#include "HttpRequest.h"

#include <QHostAddress>
#include <QList>
#include <QUrl>
#include <QUrlQuery>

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

} // namespace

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
        if (header.size() >= 5 && QByteArrayView(header.first(5)).compare("host:", Qt::CaseInsensitive) == 0)
            request.m_hosts.append(normalisedHost(header.sliced(5)));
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
