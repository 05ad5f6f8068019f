#include "PlainLog.h"

#include <QtGlobal>

#include <cstring>

namespace plainlog {

namespace {

QtMessageHandler g_next = nullptr;

void write(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strncmp(context.category, "hlr.", 4) == 0) {
        // "default" is the category Qt's patterns leave unnamed.
        const QMessageLogContext unnamed(context.file, context.line, context.function, "default");
        g_next(type, unnamed, message);
        return;
    }
    g_next(type, context, message);
}

} // namespace

void install() { g_next = qInstallMessageHandler(write); }

} // namespace plainlog
