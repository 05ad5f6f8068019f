// Feeds arbitrary bytes to the two decoders that read network input directly:
// the OSC packet decoder with its command mapping, and the HTTP request head.
#include "control/HttpRequest.h"
#include "control/OscParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    using namespace osc::readings;
    static const osc::OscVocabulary vocabulary{{"clear", none},        {"route", route},       {"enable", enable},
                                               {"scene", indexOrName}, {"fallback", fallback}, {"view", view},
                                               {"tally/set", tally},   {"tally", none}};
    QList<osc::OscMessage> messages;
    osc::parseOscPacket(bytes, messages);
    for (const auto &message : messages)
        (void)osc::toCommand(message, vocabulary);

    const qsizetype head = HttpRequest::headLength(bytes);
    const HttpRequest request = HttpRequest::parse(head < 0 ? bytes : bytes.first(head));
    const QStringList names{QStringLiteral("localhost")};
    for (const QString &host : request.hosts())
        (void)HttpRequest::isAllowedHost(host, names);
    (void)request.isFromOtherSite({QStringLiteral("http://panel.example:8080"), QStringLiteral("null")});
    return 0;
}
