#include "JournalLog.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace journal {

namespace {

bool g_toJournal = false;

int priority(QtMsgType type)
{
    switch (type) {
        case QtDebugMsg: return 7;
        case QtInfoMsg: return 6;
        case QtWarningMsg: return 4;
        case QtCriticalMsg: return 3;
        case QtFatalMsg: return 2;
    }
    return 6;
}

const char *levelWord(QtMsgType type)
{
    switch (type) {
        case QtDebugMsg: return "debug";
        case QtInfoMsg: return "info";
        case QtWarningMsg: return "avertissement";
        case QtCriticalMsg: return "erreur";
        case QtFatalMsg: return "fatal";
    }
    return "info";
}

void write(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // A message spanning several lines stays one journal entry.
    QByteArray text = message.toUtf8();
    text.replace('\n', ' ');
    if (g_toJournal)
        std::fprintf(stderr, "<%d>%s\n", priority(type), text.constData());
    else
        std::fprintf(stderr, "halvaro: %s: %s\n", levelWord(type), text.constData());
    std::fflush(stderr);
}

} // namespace

void install()
{
    // systemd sets JOURNAL_STREAM for a service whose output goes to the journal.
    g_toJournal = qEnvironmentVariableIsSet("JOURNAL_STREAM");
    qInstallMessageHandler(write);
}

} // namespace journal
