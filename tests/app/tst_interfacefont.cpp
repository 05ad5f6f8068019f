#include "TestEnvironment.h"

#include "picture/InterfaceFont.h"
#include "picture/BundledFonts.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <cstdio>

// The windows' layout must not depend on the fonts a machine has installed:
// the same texts and buttons measure the same under the set-up's fonts alone
// and under a machine whose fonts and defaults are quite different. Each
// measure runs in a process of its own (fontconfig is read once per process).

namespace {

// What the tile header and the toolbar are made of: the header's buttons, a
// name, the format in the fixed-pitch font, and the symbols of the toolbar.
const char *const kMeasureQml = R"qml(
import QtQuick
import QtQuick.Controls
Row {
    ToolButton { objectName: "choose"; text: "⌄" }
    ToolButton { objectName: "rename"; text: "✎" }
    ToolButton { objectName: "listen"; text: "♪" }
    ToolButton { objectName: "toolbar"; text: "▦  Mires ⇪ ⚠ ⚙ ▤ ↺ ⇄ 🔒 🗑 👁 ⏻ ⧉" }
    Label { objectName: "label"; text: "Choisir une source" }
    Text { objectName: "name"; text: "STUDIO (Caméra 1)"; font.bold: true; font.pixelSize: 14 }
}
)qml";

const char *const kSymbols = "⌄✎♪⚠▦⇪⚙▤☰✓✕●→↓↺⇄−∞⊗⌘⏻▢⚡⧉👁📡🔒🔓🗑";

int measure()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kMeasureQml, QUrl());
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QJsonObject widths;
    for (auto *item : root->findChildren<QQuickItem *>())
        if (!item->objectName().isEmpty())
            widths[item->objectName()] = item->implicitWidth();
    const QFontMetricsF interface(InterfaceFont::font());
    widths[QStringLiteral("symbols")] = interface.horizontalAdvance(QString::fromUtf8(kSymbols));
    widths[QStringLiteral("format")] =
        QFontMetricsF(BundledFonts::font(12, true)).horizontalAdvance(QStringLiteral("1920×1080 · 29,97 i/s"));
    // What the machine's own default sans-serif face gives: shows the two set-ups differ.
    QFont machine(QStringLiteral("Sans Serif"));
    machine.setPointSizeF(9);
    widths[QStringLiteral("machineDefault")] = QFontMetricsF(machine).horizontalAdvance(QStringLiteral("Choisir une source"));
    std::printf("%s\n", QJsonDocument(widths).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

class TestInterfaceFont : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A fontconfig set-up with the machine's rendering rules (hinting, aliases), the
    // fonts of `dirs` or else the machine's, and a default family for the generic names.
    QString writeConfig(const QString &name, const QStringList &dirs, const QString &defaultFamily)
    {
        QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                      "<fontconfig>\n");
        if (dirs.isEmpty())
            text += QStringLiteral("<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n");
        else
            text += QStringLiteral("<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n");
        for (const QString &dir : dirs)
            text += QStringLiteral("<dir>%1</dir>\n").arg(dir);
        text += QStringLiteral("<cachedir>%1/cache-%2</cachedir>\n").arg(m_dir.path(), name);
        for (const char *generic : {"sans-serif", "Sans Serif", "Sans", "serif", "monospace", "system-ui"})
            text += QStringLiteral("<match target=\"pattern\"><test name=\"family\"><string>%1</string></test>"
                                   "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>%2</string></edit>"
                                   "</match>\n")
                        .arg(QString::fromLatin1(generic), defaultFamily);
        text += QStringLiteral("</fontconfig>\n");
        const QString path = m_dir.filePath(name + QStringLiteral(".conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        return path;
    }

    QJsonObject measureUnder(const QString &config)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure")});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            qWarning().noquote() << child.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
    }

private slots:
    void sameWidthsWhateverFontsAreInstalled()
    {
        // The set-up's fonts alone (scripts/setup.sh and the package install them).
        const QString setupFonts = m_dir.filePath(QStringLiteral("setup-fonts"));
        QVERIFY(QDir().mkpath(setupFonts));
        const QStringList files{
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"),
        };
        for (const QString &file : files) {
            QVERIFY2(QFile::exists(file), qPrintable(file + QStringLiteral(" missing: scripts/setup.sh installs it")));
            QVERIFY(QFile::link(file, setupFonts + QLatin1Char('/') + QFileInfo(file).fileName()));
        }
        const QString alone = writeConfig(QStringLiteral("alone"), {setupFonts}, QStringLiteral("DejaVu Sans"));
        // Every font of this machine, and a desktop whose "Sans" is a serif face.
        const QString crowded = writeConfig(QStringLiteral("crowded"), {}, QStringLiteral("DejaVu Serif"));
        QVERIFY(!alone.isEmpty() && !crowded.isEmpty());

        const QJsonObject a = measureUnder(alone);
        const QJsonObject b = measureUnder(crowded);
        QVERIFY2(!a.isEmpty() && !b.isEmpty(), "the measuring process failed");
        // The two machines do differ: their own default faces measure apart.
        QVERIFY2(a.value(QStringLiteral("machineDefault")) != b.value(QStringLiteral("machineDefault")),
                 "the two font set-ups give the same default face");
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (it.key() == QLatin1String("machineDefault"))
                continue;
            QVERIFY2(qFuzzyCompare(it.value().toDouble(), b.value(it.key()).toDouble()),
                     qPrintable(QStringLiteral("%1: %2 alone, %3 among other fonts")
                                    .arg(it.key())
                                    .arg(it.value().toDouble())
                                    .arg(b.value(it.key()).toDouble())));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--measure") == 0) {
        QGuiApplication app(argc, argv);
        applyApplicationIdentity();
        return measure();
    }
    hlr::test::isolateEnvironment();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    TestInterfaceFont tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_interfacefont.moc"
