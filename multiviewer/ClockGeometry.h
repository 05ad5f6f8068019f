#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>

// Where a tile's radio clock sits and how large it is: the wall and the mosaic
// place it by the same rule.
class ClockGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// Stored as its number (tiles/<i>/clockPos).
    enum Position {
        TopLeft,
        TopRight,
        Centre,
        BottomLeft,
        BottomRight,
    };
    Q_ENUM(Position)
    /// Where a tile's clock sits until it is given a place: a corner, off the
    /// picture's centre and the captions a source draws at its bottom.
    static constexpr Position DefaultPosition = TopLeft;

    using QObject::QObject;

    /// The clock in a tile of `tile`'s size; `topInset` is its distance from
    /// the top edge when it sits at the top (below the name band).
    static QRectF inTile(QSizeF tile, int position, double scale, double topInset);
    static bool atBottom(int position) { return position >= BottomLeft; }

    Q_INVOKABLE QRectF rect(double width, double height, int position, double scale, double topInset) const
    {
        return inTile(QSizeF(width, height), position, scale, topInset);
    }
    Q_INVOKABLE bool bottom(int position) const { return atBottom(position); }
};
