#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

class TransparentLogos;

// The production's own look: the project title and its style, the font of the
// banner and the tile names, and the two logos (the company's and the
// client's), each shown as chosen or with its background made transparent.
// Kept in the settings under brand/; the logos are copied into the
// application's data directory.
class Branding : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY changed)
    /// What the banner shows: the stored copy, or its transparent version.
    Q_PROPERTY(QUrl companyLogo READ companyLogo NOTIFY changed)
    Q_PROPERTY(QUrl clientLogo READ clientLogo NOTIFY changed)
    /// Font of the tile names and the banner; "" for the application's default.
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY changed)
    /// Font of the project title; "" for fontFamily.
    Q_PROPERTY(QString titleFont READ titleFont WRITE setTitleFont NOTIFY changed)
    Q_PROPERTY(qreal titleSize READ titleSize WRITE setTitleSize NOTIFY changed)
    Q_PROPERTY(TitleWeight titleWeight READ titleWeight WRITE setTitleWeight NOTIFY changed)
    /// The title's weight as a font weight (Font.Normal … Font.Black), for a Text's font.weight.
    Q_PROPERTY(int titleFontWeight READ titleFontWeight NOTIFY changed)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor NOTIFY changed)
    Q_PROPERTY(bool titleUppercase READ titleUppercase WRITE setTitleUppercase NOTIFY changed)
    /// Letter spacing of the title, in pixels.
    Q_PROPERTY(qreal titleTracking READ titleTracking WRITE setTitleTracking NOTIFY changed)
    Q_PROPERTY(bool companyTransparent READ companyTransparent WRITE setCompanyTransparent NOTIFY changed)
    Q_PROPERTY(bool companyPlate READ companyPlate WRITE setCompanyPlate NOTIFY changed)
    Q_PROPERTY(bool clientTransparent READ clientTransparent WRITE setClientTransparent NOTIFY changed)
    Q_PROPERTY(bool clientPlate READ clientPlate WRITE setClientPlate NOTIFY changed)

public:
    /// Stored as its number (brand/titleWeight); also the row of the settings' weight list.
    enum TitleWeight : int {
        NormalWeight,
        MediumWeight,
        DemiBoldWeight,
        BoldWeight,
        ExtraBoldWeight,
        BlackWeight,
    };
    Q_ENUM(TitleWeight)

    /// Reads the stored look.
    explicit Branding(QObject *parent = nullptr);

    QString projectName() const { return m_projectName; }
    void setProjectName(const QString &value);
    QUrl companyLogo() const;
    QUrl clientLogo() const;
    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &value);
    QString titleFont() const { return m_titleFont; }
    void setTitleFont(const QString &value);
    qreal titleSize() const { return m_titleSize; }
    void setTitleSize(qreal value);
    TitleWeight titleWeight() const { return TitleWeight(m_titleWeight); }
    /// Brought into NormalWeight..BlackWeight.
    void setTitleWeight(int value);
    int titleFontWeight() const;
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &value);
    bool titleUppercase() const { return m_titleUppercase; }
    void setTitleUppercase(bool value);
    qreal titleTracking() const { return m_titleTracking; }
    void setTitleTracking(qreal value);
    bool companyTransparent() const { return m_companyTransparent; }
    void setCompanyTransparent(bool value);
    bool companyPlate() const { return m_companyPlate; }
    void setCompanyPlate(bool value);
    bool clientTransparent() const { return m_clientTransparent; }
    void setClientTransparent(bool value);
    bool clientPlate() const { return m_clientPlate; }
    void setClientPlate(bool value);

    /// The stored copies of the logos, "" for none.
    QString companyLogoFile() const { return m_companyLogoPath; }
    QString clientLogoFile() const { return m_clientLogoPath; }

    /// The images the test patterns draw: each logo as shown, on its plate when asked.
    QImage companyLogoForPatterns() const;
    QImage clientLogoForPatterns() const;

    /// Stores a copy of the chosen image; a file that is not an image changes nothing.
    Q_INVOKABLE void setCompanyLogo(const QUrl &file);
    Q_INVOKABLE void clearCompanyLogo();
    Q_INVOKABLE void setClientLogo(const QUrl &file);
    Q_INVOKABLE void clearClientLogo();
    /// The title's font, size, weight, colour, capitals and spacing back to their defaults.
    Q_INVOKABLE void resetTitleStyle();

signals:
    void changed();

private:
    // Stores a changed value and writes its key; false when the value is unchanged.
    template<typename T>
    bool storeValue(T &member, const T &value, const char *key);

    QString m_projectName;
    QString m_companyLogoPath;
    QString m_clientLogoPath;
    QString m_fontFamily;
    QString m_titleFont;
    qreal m_titleSize;
    qreal m_titleTracking;
    int m_titleWeight;
    QColor m_titleColor;
    bool m_titleUppercase;
    bool m_companyTransparent;
    bool m_companyPlate;
    bool m_clientTransparent;
    bool m_clientPlate;
    TransparentLogos *m_transparentLogos;
};
