#pragma once

#include "TileOverlays.h"

#include <QQuickPaintedItem>
#include <QRectF>

// A tile's marks (safe areas, centre cross, 4:3) over its picture.
class OverlayItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

    /// TileOverlays marks, or-ed.
    Q_PROPERTY(int marks READ marks WRITE setMarks NOTIFY marksChanged)
    /// Where the picture lies within the item.
    Q_PROPERTY(QRectF picture READ picture WRITE setPicture NOTIFY pictureChanged)

public:
    enum Mark {
        ActionSafe = TileOverlays::ActionSafe,
        TitleSafe = TileOverlays::TitleSafe,
        CentreCross = TileOverlays::CentreCross,
        FourThree = TileOverlays::FourThree,
        Timecode = TileOverlays::Timecode,
    };
    Q_ENUM(Mark)

    explicit OverlayItem(QQuickItem *parent = nullptr);

    int marks() const { return m_marks; }
    void setMarks(int marks);
    QRectF picture() const { return m_picture; }
    void setPicture(const QRectF &picture);

    void paint(QPainter *painter) override;

signals:
    void marksChanged();
    void pictureChanged();

private:
    int m_marks = 0;
    QRectF m_picture;
};
