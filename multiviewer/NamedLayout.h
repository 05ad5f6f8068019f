#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A wall kept under a name: the grid and, for each of its tiles, what the
// tile shows and watches. Stored as a small JSON document, read back only
// when every member is of its type and within its range.
struct NamedLayout
{
    struct Tile
    {
        QString source;
        QString alias;
        bool showClock = false;
        int clockPos = 2;
        double clockScale = 0.35;
        int overlays = 0;
        bool alarmFrozen = false;
        bool alarmSilence = false;
        bool alarmBlack = false;
        bool alarmLost = false;
        /// Absent from layouts kept before loudness was watched: off.
        bool alarmLoudness = false;

        bool operator==(const Tile &) const = default;
    };

    static constexpr int MaxNameLength = 64;
    static constexpr int MaxTextLength = 512;
    /// A stored document longer than this is refused unread.
    static constexpr int MaxBytes = 64 * 1024;

    QString name;
    int cols = 2;
    int rows = 2;
    QList<double> colFr;
    QList<double> rowFr;
    /// One per tile of the grid, in tile order (cols × rows of them).
    QList<Tile> tiles;

    bool operator==(const NamedLayout &) const = default;

    /// A name as it is kept: trimmed, line breaks and other controls removed.
    static QString cleanName(const QString &name);
    QByteArray toJson() const;
    /// The layout a stored document holds; nothing, with why, when it is not one.
    static std::optional<NamedLayout> fromJson(const QByteArray &json, QString *why = nullptr);
};
