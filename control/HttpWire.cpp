#include "HttpWire.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace http {

namespace {

QByteArray statusText(Status status)
{
    switch (status) {
        case Status::Ok: return QByteArrayLiteral("200 OK");
        case Status::NoContent: return QByteArrayLiteral("204 No Content");
        case Status::Unauthorized: return QByteArrayLiteral("401 Unauthorized");
        case Status::NotFound: return QByteArrayLiteral("404 Not Found");
        case Status::TooManyRequests: return QByteArrayLiteral("429 Too Many Requests");
        case Status::ServiceUnavailable: return QByteArrayLiteral("503 Service Unavailable");
        case Status::BadRequest: break;
    }
    return QByteArrayLiteral("400 Bad Request");
}

QByteArray assemble(Status status, const QByteArray &body)
{
    // A client refused for want of the key is told how to present it.
    // A client refused for asking too often is told when to ask again.
    const QByteArray challenge = status == Status::Unauthorized      ? QByteArrayLiteral("WWW-Authenticate: Bearer\r\n")
                                 : status == Status::TooManyRequests ? QByteArrayLiteral("Retry-After: 1\r\n")
                                                                     : QByteArray();
    return QByteArrayLiteral("HTTP/1.1 ") + statusText(status)
           + QByteArrayLiteral("\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Access-Control-Allow-Origin: *\r\n"
                               "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n")
           + challenge + QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size())
           + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

} // namespace

QByteArray toJson(const QVariantMap &reply)
{
    // QJsonObject keeps its members sorted by key.
    return QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Compact);
}

QByteArray response(Status status, const QVariantMap &reply) { return assemble(status, toJson(reply)); }

QByteArray noContentResponse() { return assemble(Status::NoContent, QByteArray()); }

QByteArray contentSecurityPolicy()
{
    return QByteArrayLiteral("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
                             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

QByteArray fileResponse(const QByteArray &contentType, const QByteArray &body)
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType
           + QByteArrayLiteral("\r\nContent-Security-Policy: ") + contentSecurityPolicy()
           + QByteArrayLiteral("\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
                               "Cache-Control: no-cache\r\nContent-Length: ")
           + QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

QByteArray documentResponse(const QByteArray &contentType, const QByteArray &body)
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType
           + QByteArrayLiteral("\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nContent-Length: ")
           + QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body;
}

} // namespace http
