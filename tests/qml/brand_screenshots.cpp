#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "settings/ApplicationIdentity.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtDebug>

namespace {

// A provider's word mark on a white page: the white around it is what
// "Fond blanc transparent" removes, the white inside the ring stays.
QImage providerLogo()
{
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0xd8), 22));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(40, 40, 220, 220));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x8a, 0x00));
    p.drawEllipse(QRectF(115, 115, 70, 70));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(120);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x1f, 0x4e, 0xd8));
    p.drawText(QRectF(290, 40, 600, 160), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SCÈNE"));
    font.setPixelSize(56);
    font.setBold(false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    p.setFont(font);
    p.setPen(QColor(0xff, 0x8a, 0x00));
    p.drawText(QRectF(296, 180, 600, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SYSTÈMES"));
    return image;
}

// A dark client emblem, shown on its light plate.
QImage clientLogo()
{
    QImage image(600, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    const QPointF c(185, 200);
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 70 : 170;
        const double a = M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x1a, 0x4a));
    p.drawPath(star);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(92);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x2a, 0x1a, 0x4a));
    p.drawText(QRectF(368, 90, 232, 110), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Gala"));
    font.setPixelSize(60);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0xb0, 0x20, 0x50));
    p.drawText(QRectF(368, 200, 232, 100), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("2025"));
    return image;
}

QImage grab(QQuickWindow *window)
{
    QImage image = window->grabWindow();
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

QQuickWindow *showWindow(QQuickWindow *main, const char *name)
{
    auto *window = main->findChild<QQuickWindow *>(QLatin1String(name));
    if (!window)
        return nullptr;
    window->show();
    MainWindowFixture::waitFor([window] { return window->isExposed(); }, 10000);
    MainWindowFixture::waitFor([] { return false; }, 800);
    return window;
}

bool save(const QImage &image, const QString &path)
{
    if (image.isNull() || !image.save(path))
        return false;
    qInfo().noquote() << path;
    return true;
}

} // namespace

// Draws the documentation's screenshots of the banner dressed with two logos and
// a styled title, of both tabs of the settings window and of the About window.
int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);

    QTemporaryDir files;
    const QString provider = files.filePath(QStringLiteral("scene-systemes.png"));
    const QString client = files.filePath(QStringLiteral("gala.png"));
    if (!providerLogo().save(provider) || !clientLogo().save(client))
        return 1;

    MainWindowFixture fixture;
    if (!fixture.load())
        return 1;
    Branding *a = fixture.app()->brand();
    a->setCompanyLogo(QUrl::fromLocalFile(provider));
    a->setCompanyTransparent(true);
    a->setClientLogo(QUrl::fromLocalFile(client));
    a->setClientPlate(true);
    a->setProjectName(QStringLiteral("Festival des Lumières"));
    a->setTitleFont(QStringLiteral("DejaVu Serif"));
    a->setTitleSize(46);
    a->setTitleWeight(4);
    a->setTitleColor(QColor(0xff, 0xd4, 0x6b));
    a->setTitleUppercase(true);
    a->setTitleTracking(4);
    MainWindowFixture::waitFor([] { return false; }, 1500);

    QQuickWindow *main = fixture.window();
    const QImage whole = fixture.grab();
    const QRect bannerRect = fixture.rectOf(fixture.item(QStringLiteral("banner")));
    if (!save(whole.copy(bannerRect.isValid() ? bannerRect : QRect(0, 0, whole.width(), 118)),
              dir + QStringLiteral("/banner-logos-title.png")))
        return 1;

    QQuickWindow *settings = showWindow(main, "settingsWindow");
    if (!settings || !save(grab(settings), dir + QStringLiteral("/settings-logos.png")))
        return 1;
    settings->setProperty("currentTab", 1);
    MainWindowFixture::waitFor([] { return false; }, 800);
    if (!save(grab(settings), dir + QStringLiteral("/settings-charter.png")))
        return 1;
    settings->close();

    QQuickWindow *about = showWindow(main, "aboutWindow");
    if (!about || !save(grab(about), dir + QStringLiteral("/about.png")))
        return 1;
    return 0;
}
