#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The bytes the control API writes: status line, fixed headers, compact JSON body.
namespace http {

enum class Status {
    Ok,
    NoContent,
    BadRequest,
    Unauthorized,
    NotFound,
    TooManyRequests,
    ServiceUnavailable
};

/// Compact JSON, object members in ascending key order, UTF-8.
QByteArray toJson(const QVariantMap &reply);

/// A complete answer carrying `reply` as its JSON body.
QByteArray response(Status status, const QVariantMap &reply);

/// The answer to a cross-origin pre-flight: the same headers, no body.
QByteArray noContentResponse();

/// A file of the web panel: no cross-origin headers, a strict content policy.
QByteArray fileResponse(const QByteArray &contentType, const QByteArray &body);

/// A command's answer that is not JSON (the metrics page): never cached.
QByteArray documentResponse(const QByteArray &contentType, const QByteArray &body);

/// The policy the panel's files are served with: scripts, styles and requests
/// from this server only, nothing inline, never inside another site's frame.
QByteArray contentSecurityPolicy();

} // namespace http
