/*
 * Tests storing a logo file, clearing its white background, keeping a transparent copy up to date
 * and finding the shipped documents. A chosen file goes through storeLogo into one directory under
 * a tag's name. displayLogo then gives either the URL it was handed or that of a transparent copy,
 * which small images get at once and large ones after a job announced by the treated signal. The
 * settings record which source a copy was made from, so copy, record and modification times have
 * to agree for a copy to be reused.
 */
#include "TestEnvironment.h"

#include "branding/Documents.h"
#include "branding/Logos.h"
#include "branding/TransparentLogos.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// A dark ring on white, with white inside it: the fill must stop at the ring.
QImage ringOnWhite(int size = 20)
{
    // With the default size of 20 the ring is one pixel thick and runs from 5 to 14 on both axes,
    // so (4, 10) is outer white, (5, 10) is ring and (10, 10) is enclosed white.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 5; y < size - 5; ++y) {
        for (int x = 5; x < size - 5; ++x) {
            if (x == 5 || y == 5 || x == size - 6 || y == size - 6)
                image.setPixel(x, y, qRgb(20, 20, 20));
        }
    }
    return image;
}

QString writeImage(const QString &path, const QImage &image, const char *format = "png")
{
    // A failed save gives an empty path, which the caller can check with isEmpty().
    return image.save(path, format) ? path : QString();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one, so comparing two results proves
    // something just when one side is known to have content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList logoFiles()
{
    // Hidden and system entries are listed too, so that a leftover temporary file or a dangling
    // link shows up in the comparisons. Sorting by name makes the list fit for comparing with a
    // fixed one.
    return QDir(logos::directory()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void touch(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // ReadWrite keeps the content, where WriteOnly would cut the file to nothing. A failed check
    // here leaves just this helper; the calling test goes on.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A URL without a query, such as that of an untreated logo, gives 0.
qint64 queryTime(const QUrl &url) { return url.query().toLongLong(); }

} // namespace

// Qt Test runs init() before each test function, and before each row of those that have a _data()
// method, so every row starts with empty settings and no logos directory.
class TestLogos : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so a file written under a name used by an earlier test
    // replaces the earlier one.
    QTemporaryDir m_files;
    // Made anew by init(), so that no job or state carries over from one test to the next.
    std::unique_ptr<TransparentLogos> m_shown;

    QString png(const QString &name) { return writeImage(m_files.filePath(name), ringOnWhite()); }
    // Above what is treated at once: a ring on white with a square in the middle.
    QString bigPng(const QString &name, QRgb centre = qRgb(255, 255, 255))
    {
        QImage image = ringOnWhite(1000);
        // The painter is a temporary that ends with this statement, which finishes the drawing
        // before the image is saved. The square covers 400 to 599 on both axes, so (500, 500)
        // tells which centre colour a copy was made from.
        QPainter(&image).fillRect(400, 400, 200, 200, QColor(centre));
        return writeImage(m_files.filePath(name), image);
    }
    QUrl transparentUrl(const char *tag = "company")
    {
        const QString path =
            logos::directory() + QLatin1Char('/') + QLatin1String(tag) + QStringLiteral("_transparent.png");
        QUrl url = QUrl::fromLocalFile(path);
        // The query is the copy's modification time in milliseconds, read at this moment. Call
        // this after the copy has been written, or the expected URL will not match.
        url.setQuery(QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
        return url;
    }

private slots:
    void init()
    {
        // The former object goes first, with whatever job it still had: were it alive after the
        // next lines, its result could land in the emptied settings or directory.
        m_shown = std::make_unique<TransparentLogos>();
        hlr::test::StoredSettings().clear();
        QDir(logos::directory()).removeRecursively();
    }

    void directoryIsPerUserData()
    {
        // init() removes this directory with all its content, so it has to lie under the test's
        // own root and not in the user's real data.
        QVERIFY(logos::directory().startsWith(hlr::test::isolatedRoot()));
        QVERIFY(logos::directory().endsWith(QStringLiteral("/logos")));
    }

    void storeLowersSuffixAndReplacesFormerCopies()
    {
        const QString upper = png(QStringLiteral("Prestataire.PNG"));
        const QString first = logos::storeLogo(QUrl::fromLocalFile(upper), QStringLiteral("company"));
        QCOMPARE(first, logos::directory() + QStringLiteral("/company.png"));
        // The copy is byte for byte the chosen file, not an image encoded again; just the suffix
        // changes, from PNG to png.
        QCOMPARE(contents(first), contents(upper));

        // Files that are not former copies of this tag stay.
        QVERIFY(!writeImage(logos::directory() + QStringLiteral("/company_transparent.png"), ringOnWhite()).isEmpty());
        QVERIFY(!writeImage(logos::directory() + QStringLiteral("/client.png"), ringOnWhite()).isEmpty());
        // Unlike the two above, this file has the bare tag as its name with another suffix. It
        // counts as a former copy and must vanish together with company.png.
        QVERIFY(!writeImage(logos::directory() + QStringLiteral("/company.bmp"), ringOnWhite(), "bmp").isEmpty());

        const QString jpg = writeImage(m_files.filePath(QStringLiteral("autre.jpg")), ringOnWhite(), "jpg");
        const QString second = logos::storeLogo(QUrl::fromLocalFile(jpg), QStringLiteral("company"));
        QCOMPARE(second, logos::directory() + QStringLiteral("/company.jpg"));
        QCOMPARE(logoFiles(), QStringList({"client.png", "company.jpg", "company_transparent.png"}));
        QCOMPARE(contents(second), contents(jpg));
    }

    void storingTheStoredCopyKeepsIt()
    {
        const QString stored = logos::storeLogo(QUrl::fromLocalFile(png("a.png")), QStringLiteral("client"));
        const QByteArray before = contents(stored);
        // Source and target are the same file here: removing former copies before reading the
        // source would destroy the logo.
        QCOMPARE(logos::storeLogo(QUrl::fromLocalFile(stored), QStringLiteral("client")), stored);
        QCOMPARE(contents(stored), before);
        QCOMPARE(logoFiles(), QStringList({"client.png"}));
    }

    void refusedFilesChangeNothing_data()
    {
        // A row with a name has its bytes written to a file of that name, and its url column is
        // then ignored. A row without a name passes the url as it stands.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("url");

        // A valid image of 8 × 8 pixels, so that the rows with a bad suffix can be refused for
        // their name alone.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray good;
        {
            QBuffer buffer(&good);
            buffer.open(QIODevice::WriteOnly);
            small.save(&buffer, "png");
        }
        // A BMP header announcing 12000 × 12000 pixels with no pixels behind it.
        QByteArray huge(54, '\0');
        huge[0] = 'B';
        huge[1] = 'M';
        // Writes the lowest byte first, as BMP requires: 12000 is 0x2ee0, so e0 2e 00 00 goes in
        // at 18 for the width and again at 22 for the height.
        const auto put32 = [&huge](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                huge[at + i] = char((v >> (8 * i)) & 0xff);
        };
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, 12000);
        put32(22, 12000);
        huge[26] = 1;
        // At 24 bits a pixel, decoding would need 12000 × 12000 × 3 = 432,000,000 bytes for a file
        // of 54.
        huge[28] = 24;

        // clang-format off
        QTest::newRow("missing file") << "" << QByteArray() << "file:///nonexistent/logo.png";
        QTest::newRow("not an image") << "notes.png" << QByteArray("pas une image\n") << "";
        QTest::newRow("empty file") << "vide.png" << QByteArray() << "";
        QTest::newRow("truncated png") << "coupe.png" << good.left(good.size() / 2) << "";
        QTest::newRow("enormous dimensions") << "immense.bmp" << huge << "";
        QTest::newRow("web address") << "" << QByteArray() << "https://example.com/logo.png";
        QTest::newRow("relative text") << "" << QByteArray() << "logo.png";
        // Reading this device never comes to an end, so it has to be refused without being read
        // through.
        QTest::newRow("device") << "" << QByteArray() << "file:///dev/zero";
        QTest::newRow("directory") << "" << QByteArray() << "file:///tmp";
        // Hostile names: a good image whose suffix would reach outside the directory
        // on a platform that reads back-slashes as separators, or is not a plain word.
        QTest::newRow("back-slashes in suffix") << "x.png\\..\\..\\evil" << good << "";
        QTest::newRow("space in suffix") << "logo.p ng" << good << "";
        QTest::newRow("non-ascii suffix") << "logo.pngé" << good << "";
        QTest::newRow("no suffix") << "logo" << good << "";
        // A dot is there but nothing follows it, so the suffix is as empty as in the row above.
        QTest::newRow("trailing dot") << "logo." << good << "";
        QTest::newRow("long suffix") << "logo.abcdefghijkl" << good << "";
        // clang-format on
    }
    void refusedFilesChangeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, url);

        // A logo is stored first, so that a refusal can be seen to keep it: removing the former
        // copies before checking the new file would fail here.
        const QString previous = logos::storeLogo(QUrl::fromLocalFile(png("avant.png")), QStringLiteral("company"));
        QVERIFY(!previous.isEmpty());
        const QByteArray previousBytes = contents(previous);

        QTemporaryDir dir;
        QUrl chosen(url);
        if (!name.isEmpty()) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            chosen = QUrl::fromLocalFile(file.fileName());
        }

        QCOMPARE(logos::storeLogo(chosen, QStringLiteral("company")), QString());
        QCOMPARE(logoFiles(), QStringList({"company.png"}));
        QCOMPARE(contents(previous), previousBytes);
        // Nothing was written beside the chosen file or above the logos directory.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), name.isEmpty() ? 0 : 1);
        QVERIFY(QDir(logos::directory() + QStringLiteral("/..")).entryList(QDir::Files).isEmpty());
    }

    void encodedSeparatorsChangeOnlyWhatIsRead()
    {
        // "%2F" decodes to a separator in the local path: dir/evil.png is read, and
        // the copy lands in the logos directory under the tag's name all the same.
        QTemporaryDir dir;
        // The directory sub has to exist, because the file system resolves sub/../evil.png step by
        // step and stops at a missing part.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(!writeImage(dir.filePath(QStringLiteral("evil.png")), ringOnWhite()).isEmpty());
        // The end is added as URL text, because fromLocalFile() would encode the percent sign
        // itself and %2F would no longer decode to a separator.
        const QUrl chosen(QUrl::fromLocalFile(dir.path()).toString() + QStringLiteral("/sub%2F..%2Fevil.png"));
        QCOMPARE(logos::storeLogo(chosen, QStringLiteral("company")),
                 logos::directory() + QStringLiteral("/company.png"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"evil.png"}));
        QCOMPARE(logoFiles(), QStringList({"company.png"}));
    }

    void oversizedFileRefusedBeforeReading()
    {
        // Sparse: no disk space is used, only the size is checked.
        QFile file(m_files.filePath(QStringLiteral("gros.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size that has to be refused.
        QVERIFY(file.resize(logos::MaxFileBytes + 1));
        file.close();
        QCOMPARE(logos::storeLogo(QUrl::fromLocalFile(file.fileName()), QStringLiteral("client")), QString());
        QVERIFY(logos::readImage(file.fileName()).isNull());
        file.remove();
    }

    void linkInTheDirectoryIsReplacedNotFollowed()
    {
        QVERIFY(QDir().mkpath(logos::directory()));
        const QString outside = m_files.filePath(QStringLiteral("cible.txt"));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("garder");
        target.close();
        // The link bears the very name the copy will get, so writing through it would put the
        // logo's bytes into cible.txt.
        QVERIFY(QFile::link(outside, logos::directory() + QStringLiteral("/company.png")));
        const QString stored = logos::storeLogo(QUrl::fromLocalFile(png("b.png")), QStringLiteral("company"));
        QCOMPARE(stored, logos::directory() + QStringLiteral("/company.png"));
        QVERIFY(!QFileInfo(stored).isSymLink());
        QCOMPARE(contents(outside), QByteArray("garder"));
    }

    void fillClearsOuterWhiteKeepsEnclosedWhite()
    {
        QImage image = ringOnWhite();
        logos::clearBorderBackground(image);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(4, 10)), 0);
        QCOMPARE(qAlpha(image.pixel(19, 19)), 0);
        QCOMPARE(image.pixel(5, 10), qRgb(20, 20, 20));
        QCOMPARE(image.pixel(10, 10), qRgb(255, 255, 255));
        // Colours are left as they were, only the opacity changes.
        QCOMPARE(image.pixel(0, 0) & 0xffffff, 0xffffffu);
    }

    void fillPixels_data()
    {
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<int>("alpha");
        // clang-format off
        QTest::newRow("one third kept") << qRgb(230, 240, 250) << true << 85;
        QTest::newRow("near white cleared") << qRgb(250, 250, 250) << true << 0;
        QTest::newRow("threshold 245 cleared") << qRgb(245, 250, 255) << true << 0;
        QTest::newRow("truncated 255*1/45") << qRgb(244, 255, 255) << true << 5;
        QTest::newRow("threshold 200 keeps all") << qRgb(200, 255, 255) << true << 255;
        // The pixel's own alpha is the starting point: 200 × (245 − 220) / 45 = 111.1, so 111.
        // Fading from 255 first and scaling afterwards would give 141 × 200 / 255, rounded down to
        // 110.
        QTest::newRow("half opaque fades") << qRgba(220, 230, 240, 200) << true << 111;
        // Both 200 and 199 keep their full opacity, but 199 also stops the fill, which is why the
        // walls in the tests below are made of it.
        QTest::newRow("199 is not a candidate") << qRgb(199, 255, 255) << true << 255;
        QTest::newRow("white behind a wall") << qRgb(255, 255, 255) << false << 255;
        // Its lowest channel is 0, far below 200, yet a pixel that is already clear must not gain
        // opacity.
        QTest::newRow("transparent black") << qRgba(0, 0, 0, 0) << true << 0;
        // clang-format on
    }
    void fillPixels()
    {
        QFETCH(QRgb, pixel);
        QFETCH(bool, reached);
        QFETCH(int, alpha);
        // 5 × 5: a border of white, a wall of (199, 255, 255) around the centre
        // except on its left, where the tested pixel sits next to the border.
        QImage image(5, 5, QImage::Format_ARGB32);
        image.fill(Qt::white);
        for (int y = 1; y < 4; ++y) {
            for (int x = 1; x < 4; ++x)
                image.setPixel(x, y, qRgb(199, 255, 255));
        }
        // (1, 2) touches the white border at (0, 2). The centre (2, 2) has wall pixels on all
        // eight sides, so the fill cannot get to it, straight or diagonally.
        const QPoint at = reached ? QPoint(1, 2) : QPoint(2, 2);
        image.setPixel(at, pixel);
        logos::clearBorderBackground(image);
        QCOMPARE(qAlpha(image.pixel(at)), alpha);
        QCOMPARE(image.pixel(at) & 0xffffff, pixel & 0xffffff);
        // This wall pixel touches the cleared border at (2, 0) and stays opaque: lying next to the
        // outside is not enough to be cleared.
        QCOMPARE(qAlpha(image.pixel(2, 1)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void fillStopsAtNonCandidate()
    {
        // Black frame; inside, a white run from the left border broken by (199, 255, 255):
        // the whites beyond it are reached only through it and stay.
        QImage image(7, 3, QImage::Format_ARGB32);
        image.fill(qRgb(0, 0, 0));
        for (int x = 1; x < 6; ++x)
            image.setPixel(x, 1, qRgb(255, 255, 255));
        // This is the one white pixel on the image's edge, so the fill can enter here and nowhere
        // else; the right end of the row, (6, 1), stays black.
        image.setPixel(0, 1, qRgb(255, 255, 255));
        image.setPixel(2, 1, qRgb(199, 255, 255));
        logos::clearBorderBackground(image);
        QCOMPARE(qAlpha(image.pixel(0, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(2, 1)), 255);
        // The whites at 3 to 5 have the same colour as those cleared at 0 and 1, so it is their
        // position that keeps them.
        QCOMPARE(qAlpha(image.pixel(3, 1)), 255);
        QCOMPARE(qAlpha(image.pixel(5, 1)), 255);
    }

    void fillHandlesALargeLogoWithoutRecursion()
    {
        // A spiral-free worst case for a recursive fill: one white region of 24 million pixels.
        QImage image(6000, 4000, QImage::Format_ARGB32);
        image.fill(Qt::white);
        image.setPixel(3000, 2000, qRgb(0, 0, 0));
        logos::clearBorderBackground(image);
        // The corner farthest from (0, 0) shows that the fill covered the whole region and did not
        // give up part of the way.
        QCOMPARE(qAlpha(image.pixel(5999, 3999)), 0);
        QCOMPARE(qAlpha(image.pixel(3000, 2000)), 255);
    }

    void transparencyOffOrEmptyReturnsTheUrl()
    {
        const QUrl url = QUrl::fromLocalFile(png("c.png"));
        // The URL comes back exactly as passed, with no query added, which is how the tests below
        // tell an untreated logo from a copy.
        QCOMPARE(m_shown->displayLogo(url, false, QStringLiteral("company")), url);
        QCOMPARE(m_shown->displayLogo(QUrl(), true, QStringLiteral("company")), QUrl());
        QVERIFY(!QFile::exists(logos::directory() + QStringLiteral("/company_transparent.png")));
    }

    void transparentCopyRegeneration()
    {
        const QString stored = logos::storeLogo(QUrl::fromLocalFile(png("d.png")), QStringLiteral("company"));
        const QUrl url = QUrl::fromLocalFile(stored);
        const QString output = logos::directory() + QStringLiteral("/company_transparent.png");
        const QString key = QStringLiteral("brand/companyTransparentSource");

        // The 20 × 20 image is small enough to be treated within the call, so the copy's URL comes
        // back right away.
        const QUrl first = m_shown->displayLogo(url, true, QStringLiteral("company"));
        QCOMPARE(first.adjusted(QUrl::RemoveQuery), QUrl::fromLocalFile(output));
        QCOMPARE(queryTime(first), QFileInfo(output).lastModified().toMSecsSinceEpoch());
        // The record holds the plain local path of the source, not its URL. A copy whose record
        // names another source is made again, as tested further down.
        QCOMPARE(hlr::test::StoredSettings().value(key).toString(), stored);
        const QImage made(output);
        QCOMPARE(qAlpha(made.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(made.pixel(10, 10)), 255);

        // Current: reused as it is (a rewrite would give the file a new time).
        const QDateTime past = QFileInfo(stored).lastModified().addSecs(10);
        // The copy is set 10 s after its source, a time that a rewrite would not give it now, so
        // an unchanged query proves that the file was left alone.
        touch(output, past);
        QCOMPARE(queryTime(m_shown->displayLogo(url, true, QStringLiteral("company"))), past.toMSecsSinceEpoch());
        // Turning transparency off leaves the copy and its record in place, so turning it on again
        // needs no new treatment.
        QCOMPARE(m_shown->displayLogo(url, false, QStringLiteral("company")), url);
        QCOMPARE(queryTime(m_shown->displayLogo(url, true, QStringLiteral("company"))), past.toMSecsSinceEpoch());

        // A newer source.
        touch(stored, past.addSecs(5));
        // The source now stands at 15 s against the copy's 10 s, so the copy is stale and has to
        // be made again.
        const QUrl newer = m_shown->displayLogo(url, true, QStringLiteral("company"));
        QVERIFY(queryTime(newer) != past.toMSecsSinceEpoch());

        // Another source recorded for the copy.
        touch(output, past.addSecs(20));
        // With the copy at 20 s and the source at 15 s, the times alone would let the copy pass;
        // the foreign path in the record is the reason to make it again.
        hlr::test::StoredSettings().setValue(key, QStringLiteral("/ailleurs/company.png"));
        QVERIFY(queryTime(m_shown->displayLogo(url, true, QStringLiteral("company")))
                != past.addSecs(20).toMSecsSinceEpoch());
        QCOMPARE(hlr::test::StoredSettings().value(key).toString(), stored);

        // A missing copy.
        QVERIFY(QFile::remove(output));
        // A query in the result shows that it is a copy's URL, since the source URL has none.
        QVERIFY(!m_shown->displayLogo(url, true, QStringLiteral("company")).query().isEmpty());
        QVERIFY(QFile::exists(output));
    }

    void transparencyFallsBackToTheUntreatedLogo()
    {
        QFile text(m_files.filePath(QStringLiteral("texte.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("pas une image");
        text.close();
        const QUrl unreadable = QUrl::fromLocalFile(text.fileName());
        // An unreadable source gives back the URL as passed and leaves no record, so that no later
        // call takes its copy as made.
        QCOMPARE(m_shown->displayLogo(unreadable, true, QStringLiteral("client")), unreadable);
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("brand/clientTransparentSource")));

        // The copy cannot be saved where it belongs.
        QVERIFY(QDir().mkpath(logos::directory() + QStringLiteral("/client_transparent.png/x")));
        const QUrl good = QUrl::fromLocalFile(png("e.png"));
        QCOMPARE(m_shown->displayLogo(good, true, QStringLiteral("client")), good);
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("brand/clientTransparentSource")));
    }

    void embeddedResourceSource()
    {
        const QUrl url(QStringLiteral("qrc:/qt/qml/Halvaro/resources/logo.png"));
        // The application's own logo is large enough to be made on a worker.
        QSignalSpy treated(m_shown.get(), &TransparentLogos::treated);
        // Both ways of treating are covered: if the source URL comes back, a job is running and
        // its signal is awaited; otherwise the copy is already made and waiting would run into the
        // timeout.
        if (m_shown->displayLogo(url, true, QStringLiteral("client")) == url)
            QVERIFY(treated.wait(60000));
        const QUrl shown = m_shown->displayLogo(url, true, QStringLiteral("client"));
        QCOMPARE(shown.adjusted(QUrl::RemoveQuery),
                 QUrl::fromLocalFile(logos::directory() + QStringLiteral("/client_transparent.png")));
        // The record turns the qrc: URL into the ":/" form, which is the one QFile and QImage can
        // open.
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("brand/clientTransparentSource")).toString(),
                 QStringLiteral(":/qt/qml/Halvaro/resources/logo.png"));
    }

    void largeLogoIsTreatedOnAWorker()
    {
        const QUrl url = QUrl::fromLocalFile(bigPng(QStringLiteral("grand.png")));
        QSignalSpy treated(m_shown.get(), &TransparentLogos::treated);
        // The call does not wait for the treatment: it gives the untreated logo, and the copy's
        // URL is to be had by asking again after treated.
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QVERIFY(m_shown->busy(QStringLiteral("company")));
        // Jobs are kept per tag, so the one for company leaves client free.
        QVERIFY(!m_shown->busy(QStringLiteral("client")));
        // Read again meanwhile: still untreated, and no second job.
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        // The record is written once the job is done, not when it starts; otherwise a job cut off
        // midway would leave a claim to a copy that was never made.
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("brand/companyTransparentSource")));

        QVERIFY(treated.wait(60000));
        // One signal after two identical requests shows that the second did not start a treatment
        // of its own.
        QCOMPARE(treated.count(), 1);
        QCOMPARE(treated.at(0).at(0).toString(), QStringLiteral("company"));
        QVERIFY(!m_shown->busy(QStringLiteral("company")));
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("brand/companyTransparentSource")).toString(), url.toLocalFile());
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), transparentUrl());
        const QImage made(transparentUrl().toLocalFile());
        QCOMPARE(made.size(), QSize(1000, 1000));
        QCOMPARE(qAlpha(made.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(made.pixel(500, 500)), 255);
        // Nothing half-written is left beside the copy.
        QCOMPARE(logoFiles(), QStringList({"company_transparent.png"}));
    }

    void newerRequestSupersedes()
    {
        const QUrl first = QUrl::fromLocalFile(bigPng(QStringLiteral("premier.png")));
        const QUrl second = QUrl::fromLocalFile(bigPng(QStringLiteral("second.png"), qRgb(200, 0, 0)));
        QSignalSpy treated(m_shown.get(), &TransparentLogos::treated);
        QCOMPARE(m_shown->displayLogo(first, true, QStringLiteral("client")), first);
        // This request arrives while the first job is pending and takes its place. The single
        // signal, the record and the red centre below show that the first result is dropped.
        QCOMPARE(m_shown->displayLogo(second, true, QStringLiteral("client")), second);
        QVERIFY(treated.wait(60000));
        QVERIFY(!m_shown->busy(QStringLiteral("client")));
        QCOMPARE(treated.count(), 1);
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("brand/clientTransparentSource")).toString(), second.toLocalFile());
        QCOMPARE(QImage(transparentUrl("client").toLocalFile()).pixel(500, 500), qRgb(200, 0, 0));
        QCOMPARE(m_shown->displayLogo(second, true, QStringLiteral("client")), transparentUrl("client"));
        QCOMPARE(logoFiles(), QStringList({"client_transparent.png"}));

        // Back to a source whose copy is current: what runs for another is dropped.
        hlr::test::StoredSettings().setValue(QStringLiteral("brand/clientTransparentSource"), first.toLocalFile());
        // Naming the first source in the record makes the good copy of the second look stale, so
        // this call starts a job. The record is then put back by hand, and the next call finds the
        // copy current and drops that job.
        const QUrl current = m_shown->displayLogo(second, true, QStringLiteral("client"));
        QCOMPARE(current, second);
        QVERIFY(m_shown->busy(QStringLiteral("client")));
        hlr::test::StoredSettings().setValue(QStringLiteral("brand/clientTransparentSource"), second.toLocalFile());
        QCOMPARE(m_shown->displayLogo(second, true, QStringLiteral("client")), transparentUrl("client"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown->busy(QStringLiteral("client")), 60000);
        // Still the one signal from before: a dropped job ends without announcing itself.
        QCOMPARE(treated.count(), 1);
        QCOMPARE(logoFiles(), QStringList({"client_transparent.png"}));
    }

    void droppedWhileTreating_data()
    {
        // Selects how droppedWhileTreating() gives up the job: 0 passes an empty URL, 1 turns
        // transparency off and 2 calls forget().
        QTest::addColumn<int>("how");
        // clang-format off
        QTest::newRow("logo removed") << 0;
        QTest::newRow("transparency off") << 1;
        QTest::newRow("logo replaced") << 2;
        // clang-format on
    }

    void droppedWhileTreating()
    {
        QFETCH(int, how);
        const QUrl url = QUrl::fromLocalFile(bigPng(QStringLiteral("grand.png")));
        QSignalSpy treated(m_shown.get(), &TransparentLogos::treated);
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QVERIFY(m_shown->busy(QStringLiteral("company")));
        if (how == 0)
            QCOMPARE(m_shown->displayLogo(QUrl(), true, QStringLiteral("company")), QUrl());
        else if (how == 1)
            QCOMPARE(m_shown->displayLogo(url, false, QStringLiteral("company")), url);
        else
            m_shown->forget(QStringLiteral("company"));
        // Giving up need not stop the worker at once, so the test waits until the tag is free and
        // then checks that no signal, record or file came of the job.
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown->busy(QStringLiteral("company")), 60000);
        QCOMPARE(treated.count(), 0);
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("brand/companyTransparentSource")));
        QCOMPARE(logoFiles(), QStringList());
        // Asked for again, it is made again.
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QVERIFY(treated.wait(60000));
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), transparentUrl());
    }

    void failedTreatmentOnAWorkerLeavesTheRecord()
    {
        // A large image cut short: its header is read, its pixels are not.
        const QString path = bigPng(QStringLiteral("coupe.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        const QString key = QStringLiteral("brand/companyTransparentSource");
        // A record for another source is put in place to show that a failure neither overwrites
        // nor removes it.
        hlr::test::StoredSettings().setValue(key, QStringLiteral("/ailleurs/company.png"));
        QSignalSpy treated(m_shown.get(), &TransparentLogos::treated);
        const QUrl url = QUrl::fromLocalFile(path);
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown->busy(QStringLiteral("company")), 60000);
        QCOMPARE(treated.count(), 0);
        QCOMPARE(hlr::test::StoredSettings().value(key).toString(), QStringLiteral("/ailleurs/company.png"));
        // A further request gives the untreated logo again. If it started a job, that has to end
        // before the directory is looked at.
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QTRY_VERIFY_WITH_TIMEOUT(!m_shown->busy(QStringLiteral("company")), 60000);
        QCOMPARE(logoFiles(), QStringList());
    }

    void destroyedWhileTreatingLeavesNothingBehind()
    {
        const QUrl url = QUrl::fromLocalFile(bigPng(QStringLiteral("grand.png")));
        QCOMPARE(m_shown->displayLogo(url, true, QStringLiteral("company")), url);
        QVERIFY(m_shown->busy(QStringLiteral("company")));
        // No waiting follows, so by the time the destructor returns the job must no longer be able
        // to touch the directory or the settings.
        m_shown.reset();
        QCOMPARE(logoFiles(), QStringList());
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("brand/companyTransparentSource")));
    }

    void plateGeometry()
    {
        QImage logo(400, 100, QImage::Format_ARGB32);
        logo.fill(qRgb(200, 0, 0));
        const QString path = writeImage(m_files.filePath(QStringLiteral("bandeau.png")), logo);
        QUrl url = QUrl::fromLocalFile(path);
        // URLs from displayLogo() carry a query of this kind, so the file has to be found in spite
        // of it.
        url.setQuery(QStringLiteral("1712345678901"));

        const QImage plain = logos::logoForPatterns(url, false);
        QCOMPARE(plain.size(), QSize(400, 100));

        const QImage plate = logos::logoForPatterns(url, true);
        // The plate adds 12 pixels on each side: 400 + 24 = 424 across and 100 + 24 = 124 down.
        QCOMPARE(plate.size(), QSize(424, 124));
        QCOMPARE(plate.format(), QImage::Format_ARGB32_Premultiplied);
        // Corner radius 12: the corner pixel is outside the rounded rectangle,
        // a pixel 5 from both edges is inside it.
        QCOMPARE(qAlpha(plate.pixel(1, 1)), 0);
        // Even the inner corner of this pixel, (3, 3), lies 9 × √2 ≈ 12.7 from the arc's centre at
        // (12, 12), beyond the radius, so smoothing cannot tint it. The middle of pixel (5, 5) is
        // 6.5 × √2 ≈ 9.2 away, well inside.
        QCOMPARE(qAlpha(plate.pixel(2, 2)), 0);
        QCOMPARE(plate.pixel(5, 5), qRgb(0xf5, 0xf5, 0xf5));
        QCOMPARE(plate.pixel(211, 2), qRgb(0xf5, 0xf5, 0xf5));
        QCOMPARE(plate.pixel(11, 60), qRgb(0xf5, 0xf5, 0xf5));
        QCOMPARE(plate.pixel(12, 12), qRgb(200, 0, 0));
        // The logo covers 12 to 12 + 400 − 1 = 411 across and 12 to 12 + 100 − 1 = 111 down. This
        // is its last pixel, and the next one to the right is plate again.
        QCOMPARE(plate.pixel(411, 111), qRgb(200, 0, 0));
        QCOMPARE(plate.pixel(412, 111), qRgb(0xf5, 0xf5, 0xf5));

        // An empty URL or a missing file gives a null image and not a bare plate, so the caller
        // can tell with isNull().
        QVERIFY(logos::logoForPatterns(QUrl(), true).isNull());
        QVERIFY(logos::logoForPatterns(QUrl::fromLocalFile(m_files.filePath("absent.png")), true).isNull());
    }

    void documentsAreFoundWhereTheApplicationLies()
    {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("share/halvaro"))));
        // Makes an empty file, closed when f goes out of scope. Its directory has to exist
        // beforehand, because QFile creates none.
        const auto create = [&root](const QString &relative) {
            QFile f(root.filePath(relative));
            return f.open(QIODevice::WriteOnly);
        };

        // Nowhere: still the installation's place, absolute and clean (the
        // source tree is never looked in: a build ships its own copies).
        QCOMPARE(documents::url(QStringLiteral("Absent.txt"), bin),
                 QUrl::fromLocalFile(root.filePath(QStringLiteral("share/halvaro/Absent.txt"))));
        // The URL has the same form with and without the file, so a returned URL does not tell
        // whether the document exists.
        QVERIFY(create(QStringLiteral("share/halvaro/Notice.pdf")));
        QCOMPARE(documents::url(QLatin1String(documents::Notice), bin),
                 QUrl::fromLocalFile(root.filePath(QStringLiteral("share/halvaro/Notice.pdf"))));
    }

    void buildShipsTheFourDocuments()
    {
        for (const char *name : {documents::Notice, documents::NdiLicense, documents::QtLicense, documents::Terms}) {
            const QUrl url = documents::url(QLatin1String(name), hlr::test::binDir());
            // The parent of the bin directory is cleaned before the comparison, because a path
            // still holding "/.." would not be a prefix of a clean one.
            QVERIFY2(url.toLocalFile().startsWith(QDir::cleanPath(hlr::test::binDir() + QStringLiteral("/.."))), name);
            QFile file(url.toLocalFile());
            QVERIFY2(file.open(QIODevice::ReadOnly), name);
            // More than 200 bytes rules out an empty file or a one-line filler, and the name
            // passed along tells which document failed.
            QVERIFY2(file.size() > 200, name);
        }
        QFile notice(documents::url(QLatin1String(documents::Notice), hlr::test::binDir()).toLocalFile());
        QVERIFY(notice.open(QIODevice::ReadOnly));
        // A PDF file begins with these five characters, so plain text shipped under the name would
        // fail.
        QVERIFY(notice.read(5) == "%PDF-");
        QFile qt(documents::url(QLatin1String(documents::QtLicense), hlr::test::binDir()).toLocalFile());
        QVERIFY(qt.open(QIODevice::ReadOnly));
        // Looks for the licence's own heading, so that another text shipped under this name is
        // noticed.
        QVERIFY(qt.readAll().contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    }

    void ndiSite()
    {
        QCOMPARE(documents::ndiSite(), QUrl(QStringLiteral("https://ndi.video/")));
        // The domain is the bare host, without the scheme and the closing slash of the address
        // above.
        QCOMPARE(documents::ndiDomain(), QStringLiteral("ndi.video"));
    }
};

HLR_TEST_MAIN(TestLogos)
#include "tst_logos.moc"
