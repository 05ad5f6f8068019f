#pragma once

#include "multiviewer/NamedLayout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The whole set-up of a show as one JSON document (UTF-8, "format": 1): the
// router's outputs and scenes, the control settings without any secret, and,
// when saved by the window, the wall, its named layouts, the tiles' tally
// indexes and the branding with both logos as PNG data; the NDI groups. What belongs to one
// machine (window places, audio device, wall monitor, the access key) is never
// in it. Read back only when every member is of its type and within its range.
struct ShowDocument
{
    static constexpr int Format = 1;
    /// A longer document is refused unread.
    static constexpr qsizetype MaxBytes = 8 * 1024 * 1024;
    /// Largest logo kept in a document, as PNG bytes.
    static constexpr qsizetype MaxLogoBytes = 2 * 1024 * 1024;
    static constexpr int MaxTextLength = 256;
    static constexpr int MaxScenes = 256;
    static constexpr int OutputSlots = 16;
    static constexpr int TileSlots = 64;

    struct Output
    {
        QString name;
        bool enabled = false;
        QString source;
        QString fallback = QStringLiteral("black");
        QString fallbackSource;
        bool locked = false;

        bool operator==(const Output &) const = default;
    };

    struct Control
    {
        bool oscOn = false;
        int oscPort = 9000;
        bool httpOn = false;
        int httpPort = 8081;

        bool operator==(const Control &) const = default;
    };

    struct Brand
    {
        QString project;
        QString font;
        QString titleFont;
        double titleSize = 42.0;
        int titleWeight = 3;
        QString titleColor = QStringLiteral("#ffffff");
        bool titleUppercase = false;
        double titleTracking = 0.0;
        bool companyTransparent = false;
        bool companyPlate = false;
        bool clientTransparent = false;
        bool clientPlate = false;
        /// PNG data, empty for no logo; decoded with the limits of a logo file.
        QByteArray companyLogo;
        QByteArray clientLogo;

        bool operator==(const Brand &) const = default;
    };

    int outputCount = 8;
    QList<Output> outputs;
    /// As the router stores them: "name", "outputs" of "index", "source", "enabled".
    QList<QVariantMap> scenes;
    Control control;
    /// The NDI groups, comma-separated as their owner keeps them; absent when
    /// the saving side had none to give.
    std::optional<QString> ndiGroups;
    /// The window's parts: absent from a document saved without a wall.
    std::optional<NamedLayout> wall;
    QList<NamedLayout> layouts;
    /// The TSL index of every tile, in tile order.
    QList<int> tally;
    std::optional<Brand> brand;

    QByteArray toJson() const;
    /// The show a document holds; nothing, with why in French, when it is not one.
    static std::optional<ShowDocument> fromJson(const QByteArray &json, QString *why = nullptr);
};
