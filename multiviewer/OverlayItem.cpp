#include "OverlayItem.h"

OverlayItem::OverlayItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{}

void OverlayItem::setMarks(int marks)
{
    if (marks == m_marks)
        return;
    m_marks = marks;
    emit marksChanged();
    update();
}

void OverlayItem::setPicture(const QRectF &picture)
{
    if (picture == m_picture)
        return;
    m_picture = picture;
    emit pictureChanged();
    update();
}

void OverlayItem::paint(QPainter *painter) { TileOverlays::paint(*painter, m_picture, m_marks); }
