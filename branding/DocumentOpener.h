#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

class QProcess;

// Opens the documents that come with the application (notice, licences, terms)
// and the NDI vendor's site in the system's programs, and says when that fails.
class DocumentOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

public:
    /// The documents are looked for beside `applicationDir` (documents::url),
    /// by default the executable's own folder.
    explicit DocumentOpener(QObject *parent = nullptr, const QString &applicationDir = {});
    /// A document viewer that xdg-open still waits for outlives the opener.
    ~DocumentOpener() override;

    Q_INVOKABLE void openNdiSite();
    Q_INVOKABLE void openNdiLicense();
    Q_INVOKABLE void openQtLicense();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openNotice();

signals:
    /// A document or web address could not be opened: why, and where it is
    /// (a path or an address the user can copy).
    void openFailed(const QString &reason, const QString &address);

private:
    void openExternally(const QUrl &url);
    QUrl documentUrl(const char *fileName) const;

    QString m_applicationDir;

    QList<QProcess *> m_openers;
};
