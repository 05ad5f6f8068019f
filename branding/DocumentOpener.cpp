#include "DocumentOpener.h"

#include "Documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

DocumentOpener::DocumentOpener(QObject *parent, const QString &applicationDir)
    : QObject(parent)
    , m_applicationDir(applicationDir.isEmpty() ? QCoreApplication::applicationDirPath() : applicationDir)
{}

DocumentOpener::~DocumentOpener()
{
    for (QProcess *opener : std::as_const(m_openers)) {
        opener->disconnect(this);
        opener->setParent(nullptr);
    }
}

QUrl DocumentOpener::documentUrl(const char *fileName) const
{
    return documents::url(QLatin1String(fileName), m_applicationDir);
}

void DocumentOpener::openNdiSite() { openExternally(documents::ndiSite()); }

void DocumentOpener::openNdiLicense() { openExternally(documentUrl(documents::NdiLicense)); }

void DocumentOpener::openQtLicense() { openExternally(documentUrl(documents::QtLicense)); }

void DocumentOpener::openTerms() { openExternally(documentUrl(documents::Terms)); }

void DocumentOpener::openNotice() { openExternally(documentUrl(documents::Notice)); }

void DocumentOpener::openExternally(const QUrl &url)
{
    const QString address = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
        emit openFailed(QStringLiteral("Ce document est introuvable à son emplacement :"), address);
        return;
    }
    const QString noProgram =
        url.isLocalFile() ? QStringLiteral("Aucun programme de ce système n'ouvre ce document. Il se trouve ici :")
                          : QStringLiteral("Aucun navigateur de ce système n'ouvre cette adresse :");
    // xdg-open says by its exit status whether a program took the document;
    // QDesktopServices only says whether xdg-open itself started.
    auto *opener = new QProcess(this);
    m_openers.append(opener);
    const auto done = [this, opener, noProgram, address](bool failed) {
        if (!m_openers.removeOne(opener))
            return;
        opener->deleteLater();
        if (failed)
            emit openFailed(noProgram, address);
    };
    connect(opener, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(true);
    });
    connect(opener, &QProcess::finished, this,
            [done](int code, QProcess::ExitStatus status) { done(status != QProcess::NormalExit || code != 0); });
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->start(QStringLiteral("xdg-open"), {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}
