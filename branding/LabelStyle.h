#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// How the tiles' names are drawn, in the window and in the mosaic: shown or
// not, their size, weight and colour. Kept in the settings under labels/.
class LabelStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
    /// Pixel size of the tile names.
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY changed)
    /// Stored without its opacity.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    /// Reads the stored style.
    explicit LabelStyle(QObject *parent = nullptr);

    bool show() const { return m_show; }
    void setShow(bool value);
    qreal size() const { return m_size; }
    /// Any finite size is taken as it is.
    void setSize(qreal value);
    bool bold() const { return m_bold; }
    void setBold(bool value);
    QColor color() const { return m_color; }
    void setColor(const QColor &value);

signals:
    void changed();

private:
    bool m_show;
    qreal m_size;
    bool m_bold;
    QColor m_color;
};
