#include "Branding.h"

#include "Logos.h"
#include "TransparentLogos.h"

#include "settings/StoredValues.h"

#include <QFileInfo>
#include <QFont>

#include <cmath>

namespace {

// The brand settings: key, default and what a stored value is brought back to.
// brand/companyLogoRemoved is written for the company logo's removal and never read.
constexpr storedvalues::Text kProjectName{"brand/project"};
constexpr storedvalues::Text kCompanyLogo{"brand/companyLogo"};
constexpr const char *kCompanyLogoRemoved = "brand/companyLogoRemoved";
constexpr storedvalues::Text kClientLogo{"brand/clientLogo"};
constexpr storedvalues::Text kFontFamily{"brand/font"};
constexpr storedvalues::Text kTitleFont{"brand/titleFont"};
constexpr storedvalues::ClampedReal kTitleSize{"brand/titleSize", 42.0, 20.0, 72.0};
constexpr storedvalues::ClampedInt kTitleWeight{"brand/titleWeight", Branding::BoldWeight, Branding::NormalWeight,
                                                Branding::BlackWeight};
constexpr storedvalues::Colour kTitleColor{"brand/titleColor", Qt::white};
constexpr storedvalues::Flag kTitleUppercase{"brand/titleUpper", false};
constexpr storedvalues::ClampedReal kTitleTracking{"brand/titleTracking", 0.0, 0.0, 12.0};
constexpr storedvalues::Flag kCompanyTransparent{"brand/companyTransparent", false};
constexpr storedvalues::Flag kCompanyPlate{"brand/companyPlate", false};
constexpr storedvalues::Flag kClientTransparent{"brand/clientTransparent", false};
constexpr storedvalues::Flag kClientPlate{"brand/clientPlate", false};

const QString kCompanyTag = QStringLiteral("company");
const QString kClientTag = QStringLiteral("client");

QUrl storedLogo(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

} // namespace

Branding::Branding(QObject *parent)
    : QObject(parent)
    , m_transparentLogos(new TransparentLogos(this))
{
    connect(m_transparentLogos, &TransparentLogos::treated, this, &Branding::changed);
    const QSettings s;
    m_projectName = kProjectName.read(s);
    m_companyLogoPath = kCompanyLogo.read(s);
    m_clientLogoPath = kClientLogo.read(s);
    m_fontFamily = kFontFamily.read(s);
    m_titleFont = kTitleFont.read(s);
    m_titleSize = kTitleSize.read(s);
    m_titleWeight = kTitleWeight.read(s);
    m_titleColor = kTitleColor.read(s);
    m_titleUppercase = kTitleUppercase.read(s);
    m_titleTracking = kTitleTracking.read(s);
    m_companyTransparent = kCompanyTransparent.read(s);
    m_companyPlate = kCompanyPlate.read(s);
    m_clientTransparent = kClientTransparent.read(s);
    m_clientPlate = kClientPlate.read(s);
}

template<typename T>
bool Branding::storeValue(T &member, const T &value, const char *key)
{
    if (member == value)
        return false;
    member = value;
    QSettings().setValue(QLatin1String(key), QVariant::fromValue(value));
    return true;
}

void Branding::setProjectName(const QString &value)
{
    if (storeValue(m_projectName, value, kProjectName.key))
        emit changed();
}

QUrl Branding::companyLogo() const
{
    return m_transparentLogos->displayLogo(storedLogo(m_companyLogoPath), m_companyTransparent, kCompanyTag);
}

QUrl Branding::clientLogo() const
{
    return m_transparentLogos->displayLogo(storedLogo(m_clientLogoPath), m_clientTransparent, kClientTag);
}

void Branding::setFontFamily(const QString &value)
{
    if (storeValue(m_fontFamily, value, kFontFamily.key))
        emit changed();
}

void Branding::setTitleFont(const QString &value)
{
    if (storeValue(m_titleFont, value, kTitleFont.key))
        emit changed();
}

void Branding::setTitleSize(qreal value)
{
    if (std::isfinite(value) && storeValue(m_titleSize, kTitleSize.clamp(value), kTitleSize.key))
        emit changed();
}

void Branding::setTitleWeight(int value)
{
    if (storeValue(m_titleWeight, kTitleWeight.clamp(value), kTitleWeight.key))
        emit changed();
}

int Branding::titleFontWeight() const
{
    static constexpr QFont::Weight weights[] = {QFont::Normal, QFont::Medium,    QFont::DemiBold,
                                                QFont::Bold,   QFont::ExtraBold, QFont::Black};
    return weights[kTitleWeight.clamp(m_titleWeight)];
}

void Branding::setTitleColor(const QColor &value)
{
    if (storeValue(m_titleColor, value, kTitleColor.key))
        emit changed();
}

void Branding::setTitleUppercase(bool value)
{
    if (storeValue(m_titleUppercase, value, kTitleUppercase.key))
        emit changed();
}

void Branding::setTitleTracking(qreal value)
{
    if (std::isfinite(value) && storeValue(m_titleTracking, kTitleTracking.clamp(value), kTitleTracking.key))
        emit changed();
}

void Branding::setCompanyTransparent(bool value)
{
    if (storeValue(m_companyTransparent, value, kCompanyTransparent.key))
        emit changed();
}

void Branding::setCompanyPlate(bool value)
{
    if (storeValue(m_companyPlate, value, kCompanyPlate.key))
        emit changed();
}

void Branding::setClientTransparent(bool value)
{
    if (storeValue(m_clientTransparent, value, kClientTransparent.key))
        emit changed();
}

void Branding::setClientPlate(bool value)
{
    if (storeValue(m_clientPlate, value, kClientPlate.key))
        emit changed();
}

void Branding::setCompanyLogo(const QUrl &file)
{
    const QString path = logos::storeLogo(file, kCompanyTag);
    if (path.isEmpty())
        return;
    m_companyLogoPath = path;
    QSettings s;
    s.setValue(QLatin1String(kCompanyLogo.key), path);
    s.setValue(QLatin1String(kCompanyLogoRemoved), false);
    m_transparentLogos->forget(kCompanyTag);
    emit changed();
}

void Branding::clearCompanyLogo()
{
    m_companyLogoPath.clear();
    QSettings s;
    s.setValue(QLatin1String(kCompanyLogoRemoved), true);
    s.remove(QLatin1String(kCompanyLogo.key));
    m_transparentLogos->forget(kCompanyTag);
    emit changed();
}

void Branding::setClientLogo(const QUrl &file)
{
    const QString path = logos::storeLogo(file, kClientTag);
    if (path.isEmpty())
        return;
    m_clientLogoPath = path;
    QSettings().setValue(QLatin1String(kClientLogo.key), path);
    m_transparentLogos->forget(kClientTag);
    emit changed();
}

void Branding::clearClientLogo()
{
    m_clientLogoPath.clear();
    QSettings().remove(QLatin1String(kClientLogo.key));
    m_transparentLogos->forget(kClientTag);
    emit changed();
}

void Branding::resetTitleStyle()
{
    setTitleFont(QString());
    setTitleSize(kTitleSize.fallback);
    setTitleWeight(kTitleWeight.fallback);
    setTitleColor(kTitleColor.fallback);
    setTitleUppercase(kTitleUppercase.fallback);
    setTitleTracking(kTitleTracking.fallback);
}

QImage Branding::companyLogoForPatterns() const { return logos::logoForPatterns(companyLogo(), m_companyPlate); }

QImage Branding::clientLogoForPatterns() const { return logos::logoForPatterns(clientLogo(), m_clientPlate); }
