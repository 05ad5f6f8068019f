/*
 * Holds the look in members read once from the settings, and writes each change back at once. The
 * plain setters go through storeValue(), which drops unchanged values, and emit changed() only
 * when it returns true. The logos are kept as paths; their URLs are worked out at each call by
 * storedLogo() and TransparentLogos, under one tag per logo. The one signal changed() covers every
 * property, so listeners read them all again, also when TransparentLogos reports a treated image.
 */
#include "Branding.h"

#include "Logos.h"
#include "TransparentLogos.h"

#include "settings/SettingsTable.h"

#include <QFileInfo>
#include <QFont>

#include <cmath>

namespace {

// The brand settings (SettingsTable.h).
namespace brand = settingstable::brand;
// References to the rows of the settings table, so that key, default and range are defined there
// alone.
constexpr const auto &kProjectName = brand::project;
constexpr const auto &kCompanyLogo = brand::companyLogo;
constexpr const auto &kCompanyLogoRemoved = brand::companyLogoRemoved;
constexpr const auto &kClientLogo = brand::clientLogo;
constexpr const auto &kFontFamily = brand::font;
constexpr const auto &kTitleFont = brand::titleFont;
constexpr const auto &kTitleSize = brand::titleSize;
constexpr const auto &kTitleWeight = brand::titleWeight;
constexpr const auto &kTitleColor = brand::titleColor;
constexpr const auto &kTitleUppercase = brand::titleUpper;
constexpr const auto &kTitleTracking = brand::titleTracking;
constexpr const auto &kCompanyTransparent = brand::companyTransparent;
constexpr const auto &kCompanyPlate = brand::companyPlate;
constexpr const auto &kClientTransparent = brand::clientTransparent;
constexpr const auto &kClientPlate = brand::clientPlate;
// titleFontWeight() uses the clamped weight as an array index, so the table's range must stay that
// of the enum, 0 to 5. A different range or default in the table stops the build here.
static_assert(kTitleWeight.fallback == Branding::BoldWeight && kTitleWeight.low == Branding::NormalWeight
              && kTitleWeight.high == Branding::BlackWeight);

// Storing, displaying and forgetting a logo must use the same tag, or one logo's state would be
// taken for the other's.
const QString kCompanyTag = QStringLiteral("company");
const QString kClientTag = QStringLiteral("client");

// The file is looked up at each call, so a stored copy that has since disappeared gives an empty
// URL instead of a dead link, while the path is kept.
QUrl storedLogo(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

} // namespace

Branding::Branding(QObject *parent)
    : QObject(parent)
    , m_transparentLogos(new TransparentLogos(this))
{
    // The URLs of the logos depend on the treatment, so its end has to make listeners read them
    // again.
    connect(m_transparentLogos, &TransparentLogos::treated, this, &Branding::changed);
    // Assigned directly, not through the setters, so that loading writes nothing and emits
    // nothing. The numbers and booleans have no initial value in the class: a new member must be
    // read here too.
    m_projectName = kProjectName.read();
    m_companyLogoPath = kCompanyLogo.read();
    m_clientLogoPath = kClientLogo.read();
    m_fontFamily = kFontFamily.read();
    m_titleFont = kTitleFont.read();
    m_titleSize = kTitleSize.read();
    m_titleWeight = kTitleWeight.read();
    m_titleColor = kTitleColor.read();
    m_titleUppercase = kTitleUppercase.read();
    m_titleTracking = kTitleTracking.read();
    m_companyTransparent = kCompanyTransparent.read();
    m_companyPlate = kCompanyPlate.read();
    m_clientTransparent = kClientTransparent.read();
    m_clientPlate = kClientPlate.read();
}

// Leaves the signal to the caller. It is defined in this source file, so only code here can use
// it.
template<typename T>
bool Branding::storeValue(T &member, const T &value, const char *key)
{
    if (member == value)
        return false;
    member = value;
    SettingsStore::setValue(QLatin1String(key), QVariant::fromValue(value));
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
    // NaN is unequal to itself, so storeValue() would store and signal it every time; it is
    // stopped first. Clamping comes before the comparison, so a second value beyond the limit
    // changes nothing.
    if (std::isfinite(value) && storeValue(m_titleSize, kTitleSize.clamp(value), kTitleSize.key))
        emit changed();
}

void Branding::setTitleWeight(int value)
{
    // For example, 9 becomes 5 (BlackWeight); asking for 9 again finds 5 stored and emits nothing.
    if (storeValue(m_titleWeight, kTitleWeight.clamp(value), kTitleWeight.key))
        emit changed();
}

int Branding::titleFontWeight() const
{
    // In the order of TitleWeight, which is the index: 2 gives DemiBold, 3 gives Bold.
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
    // No image is treated here: the signal makes listeners call companyLogo(), which passes the
    // new choice on.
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
    // Nothing was stored, so the previous logo and its settings stay.
    if (path.isEmpty())
        return;
    m_companyLogoPath = path;
    kCompanyLogo.write(path);
    // Together with clearCompanyLogo(), this lets the settings tell a logo that was cleared from
    // one never chosen. The client's logo has no such mark.
    kCompanyLogoRemoved.write(false);
    // Must precede changed(), whose listeners may ask for the logo while it is being emitted. The
    // signal goes out even if the new path equals the old one.
    m_transparentLogos->forget(kCompanyTag);
    emit changed();
}

void Branding::clearCompanyLogo()
{
    m_companyLogoPath.clear();
    kCompanyLogoRemoved.write(true);
    kCompanyLogo.remove();
    m_transparentLogos->forget(kCompanyTag);
    emit changed();
}

void Branding::setClientLogo(const QUrl &file)
{
    const QString path = logos::storeLogo(file, kClientTag);
    if (path.isEmpty())
        return;
    m_clientLogoPath = path;
    kClientLogo.write(path);
    m_transparentLogos->forget(kClientTag);
    emit changed();
}

void Branding::clearClientLogo()
{
    m_clientLogoPath.clear();
    kClientLogo.remove();
    m_transparentLogos->forget(kClientTag);
    emit changed();
}

void Branding::resetTitleStyle()
{
    // Each setter that finds a difference writes its key and emits changed(), so a reset sends up
    // to six signals, or none if the style is already the default.
    setTitleFont(QString());
    setTitleSize(kTitleSize.fallback);
    setTitleWeight(kTitleWeight.fallback);
    setTitleColor(kTitleColor.fallback);
    setTitleUppercase(kTitleUppercase.fallback);
    setTitleTracking(kTitleTracking.fallback);
}

// Built on companyLogo(), so the patterns follow the transparency choice too; the image is made
// anew at each call.
QImage Branding::companyLogoForPatterns() const { return logos::logoForPatterns(companyLogo(), m_companyPlate); }

QImage Branding::clientLogoForPatterns() const { return logos::logoForPatterns(clientLogo(), m_clientPlate); }
