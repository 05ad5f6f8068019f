/*
 * Turns a show into JSON text and back, and decides which documents are accepted. Writing copies
 * the fields without checking them; reading passes the members after the format number through one
 * Reader, which holds a single error for the whole document. After an error the reads go on with
 * default values and the loops end, so a half-filled show exists only inside fromJson and is
 * dropped at its last check. Each direction spells out the member names for itself: a member only
 * written is lost on loading, and one only read makes saved shows be refused.
 */
#include "ShowDocument.h"

#include "branding/Logos.h"
#include "multiviewer/NamedLayouts.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Compared exactly, so "Black" is refused. The error text in fromJson repeats these words by hand
// and must change with them; "black" has to stay, being the default fallback of an Output.
const char *const kFallbackWords[] = {"none", "black", "bars", "source"};

// Reads members one by one; the first that is missing, of another type or out
// of range stops the reading and names itself in the error.
class Reader
{
public:
    // The error text doubles as the state: fail() puts " : " into it, so it cannot be empty once
    // something failed.
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Keeps the first error only. Reads that follow a failure may work on empty objects and fail
    // too; without this test they would hide the member that was really wrong.
    void fail(const QString &where, const QString &what)
    {
        if (m_error.isEmpty())
            m_error = where + QStringLiteral(" : ") + what;
    }

    QJsonObject object(const QJsonObject &o, const char *key, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("objet attendu"));
        return v.toObject();
    }
    QJsonArray array(const QJsonObject &o, const char *key, const QString &where, qsizetype maxCount)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const QString at = where + QLatin1Char('.') + QLatin1String(key);
        if (!v.isArray()) {
            fail(at, QStringLiteral("liste attendue"));
            return {};
        }
        // A list over the limit comes back empty, not cut: 17 outputs against a limit of 16 give
        // none, so the caller's loop does not run on a refused list.
        if (v.toArray().size() > maxCount) {
            fail(at, QStringLiteral("plus de %1 éléments").arg(maxCount));
            return {};
        }
        return v.toArray();
    }
    QString text(const QJsonObject &o, const char *key, const QString &where, int maxLength = ShowDocument::MaxTextLength)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const QString at = where + QLatin1Char('.') + QLatin1String(key);
        if (!v.isString()) {
            fail(at, QStringLiteral("texte attendu"));
            return {};
        }
        if (v.toString().size() > maxLength) {
            fail(at, QStringLiteral("texte de plus de %1 caractères").arg(maxLength));
            return {};
        }
        return v.toString();
    }
    bool flag(const QJsonObject &o, const char *key, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool())
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("vrai ou faux attendu"));
        return v.toBool();
    }
    int integer(const QJsonValue &v, const QString &at, int low, int high)
    {
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || d < low || d > high) {
            fail(at, QStringLiteral("entier de %1 à %2 attendu").arg(low).arg(high));
            return low;
        }
        return int(d);
    }
    int integer(const QJsonObject &o, const char *key, const QString &where, int low, int high)
    {
        return integer(o.value(QLatin1String(key)), where + QLatin1Char('.') + QLatin1String(key), low, high);
    }
    double real(const QJsonObject &o, const char *key, const QString &where, double low, double high)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d < low || d > high) {
            fail(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("nombre de %1 à %2 attendu").arg(low).arg(high));
            return low;
        }
        return d;
    }
    /// Base64 PNG data of a logo, checked by decoding it as a logo file is.
    QByteArray logo(const QJsonObject &o, const char *key, const QString &where)
    {
        const QString at = where + QLatin1Char('.') + QLatin1String(key);
        // Base64 turns each 3 bytes into 4 characters and pads the last group: 2097152 bytes give
        // 699050 × 4 + 4 = 2796204 characters. The length is thus bounded before anything is
        // decoded.
        const QString encoded = text(o, key, where, int(ShowDocument::MaxLogoBytes / 3 * 4 + 4));
        // An empty text means no logo and is no error. A failure earlier in the document also ends
        // here, which spares the decoding.
        if (failed() || encoded.isEmpty())
            return {};
        // By default Qt skips characters outside the base64 alphabet; this option makes a damaged
        // text an error instead of shorter data.
        const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(at, QStringLiteral("données base64 illisibles"));
            return {};
        }
        // The signature is tested first, so that an image in another format is refused even if the
        // decoder could read it. The decoded image serves only as a check: the bytes returned are
        // the document's own.
        if (!decoded.decoded.startsWith("\x89PNG\r\n\x1a\n") || logos::decodeImage(decoded.decoded).isNull()) {
            fail(at, QStringLiteral("image PNG illisible ou trop grande"));
            return {};
        }
        return decoded.decoded;
    }

private:
    QString m_error;
};

// NamedLayout writes itself as JSON bytes; parsing them back nests the layout in the show as an
// object instead of a quoted text.
QJsonObject layoutObject(const NamedLayout &layout)
{
    return QJsonDocument::fromJson(layout.toJson()).object();
}

// Leaves the rules for a layout to NamedLayout::fromJson, which takes bytes, hence the trip back
// through text. Its reason is put in brackets after the place in the show. An empty result comes
// with a failure recorded in `r`.
std::optional<NamedLayout> readLayout(Reader &r, const QJsonValue &v, const QString &at)
{
    if (!v.isObject()) {
        r.fail(at, QStringLiteral("objet attendu"));
        return std::nullopt;
    }
    QString why;
    std::optional<NamedLayout> layout = NamedLayout::fromJson(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact), &why);
    if (!layout)
        r.fail(at, QStringLiteral("disposition invalide (%1)").arg(why));
    return layout;
}

// Builds the map in the shape that toJson reads. After a failure it may be partial, which does no
// harm as fromJson then refuses the whole document.
QVariantMap readScene(Reader &r, const QJsonValue &v, const QString &at)
{
    if (!v.isObject()) {
        r.fail(at, QStringLiteral("objet attendu"));
        return {};
    }
    const QJsonObject o = v.toObject();
    const QString name = r.text(o, "name", at);
    QVariantList entries;
    const QJsonArray outputs = r.array(o, "outputs", at, ShowDocument::OutputSlots);
    for (qsizetype i = 0; i < outputs.size() && !r.failed(); ++i) {
        const QString entryAt = at + QStringLiteral(".outputs[%1]").arg(i);
        if (!outputs.at(i).isObject()) {
            r.fail(entryAt, QStringLiteral("objet attendu"));
            break;
        }
        const QJsonObject e = outputs.at(i).toObject();
        entries.append(QVariantMap{{QStringLiteral("index"), r.integer(e, "index", entryAt, 0, ShowDocument::OutputSlots - 1)},
                                   {QStringLiteral("source"), r.text(e, "source", entryAt)},
                                   {QStringLiteral("enabled"), r.flag(e, "enabled", entryAt)}});
    }
    return {{QStringLiteral("name"), name}, {QStringLiteral("outputs"), entries}};
}

} // namespace

QByteArray ShowDocument::toJson() const
{
    QJsonArray outputArray;
    for (const Output &o : outputs) {
        outputArray.append(QJsonObject{{QStringLiteral("name"), o.name},
                                       {QStringLiteral("enabled"), o.enabled},
                                       {QStringLiteral("source"), o.source},
                                       {QStringLiteral("fallback"), o.fallback},
                                       {QStringLiteral("fallbackSource"), o.fallbackSource},
                                       {QStringLiteral("locked"), o.locked}});
    }
    QJsonArray sceneArray;
    for (const QVariantMap &scene : scenes) {
        QJsonArray entries;
        // Each entry is rebuilt with fixed types: other keys of the map are not written, and a
        // missing one becomes 0, "" or false, which readScene accepts.
        for (const QVariant &value : scene.value(QStringLiteral("outputs")).toList()) {
            const QVariantMap e = value.toMap();
            entries.append(QJsonObject{{QStringLiteral("index"), e.value(QStringLiteral("index")).toInt()},
                                       {QStringLiteral("source"), e.value(QStringLiteral("source")).toString()},
                                       {QStringLiteral("enabled"), e.value(QStringLiteral("enabled")).toBool()}});
        }
        sceneArray.append(QJsonObject{{QStringLiteral("name"), scene.value(QStringLiteral("name")).toString()},
                                      {QStringLiteral("outputs"), entries}});
    }
    QJsonObject root{
        {QStringLiteral("format"), Format},
        {QStringLiteral("router"), QJsonObject{{QStringLiteral("count"), outputCount},
                                              {QStringLiteral("outputs"), outputArray},
                                              {QStringLiteral("scenes"), sceneArray}}},
        {QStringLiteral("control"), QJsonObject{{QStringLiteral("oscOn"), control.oscOn},
                                               {QStringLiteral("oscPort"), control.oscPort},
                                               {QStringLiteral("httpOn"), control.httpOn},
                                               {QStringLiteral("httpPort"), control.httpPort}}},
    };
    // No groups and empty groups differ: the first leaves "ndi" out, the second is written as ""
    // and comes back as a value that is set.
    if (ndiGroups)
        root.insert(QStringLiteral("ndi"), QJsonObject{{QStringLiteral("groups"), *ndiGroups}});
    // Layouts and tally go with the wall: without one they are not written even if filled, and
    // fromJson reads them only beside a wall.
    if (wall) {
        root.insert(QStringLiteral("wall"), layoutObject(*wall));
        QJsonArray layoutArray;
        for (const NamedLayout &layout : layouts)
            layoutArray.append(layoutObject(layout));
        root.insert(QStringLiteral("layouts"), layoutArray);
        QJsonArray tallyArray;
        for (const int index : tally)
            tallyArray.append(index);
        root.insert(QStringLiteral("tally"), tallyArray);
    }
    if (brand) {
        const auto base64 = [](const QByteArray &png) { return QString::fromLatin1(png.toBase64()); };
        root.insert(QStringLiteral("branding"),
                    QJsonObject{{QStringLiteral("project"), brand->project},
                                {QStringLiteral("font"), brand->font},
                                {QStringLiteral("titleFont"), brand->titleFont},
                                {QStringLiteral("titleSize"), brand->titleSize},
                                {QStringLiteral("titleWeight"), brand->titleWeight},
                                {QStringLiteral("titleColor"), brand->titleColor},
                                {QStringLiteral("titleUppercase"), brand->titleUppercase},
                                {QStringLiteral("titleTracking"), brand->titleTracking},
                                {QStringLiteral("companyTransparent"), brand->companyTransparent},
                                {QStringLiteral("companyPlate"), brand->companyPlate},
                                {QStringLiteral("clientTransparent"), brand->clientTransparent},
                                {QStringLiteral("clientPlate"), brand->clientPlate},
                                {QStringLiteral("companyLogo"), base64(brand->companyLogo)},
                                {QStringLiteral("clientLogo"), base64(brand->clientLogo)}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<ShowDocument> ShowDocument::fromJson(const QByteArray &json, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<ShowDocument> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Tested before the parser sees the data. Two logos at their limit take 2 × 2796204 = 5592408
    // characters out of 8388608, which leaves about 2.8 million for the rest.
    if (json.size() > MaxBytes)
        return refuse(QStringLiteral("fichier trop grand (%1 Mio au plus)").arg(MaxBytes / (1024 * 1024)));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("fichier endommagé : ce n'est pas un document JSON complet"));
    const QJsonObject root = doc.object();
    const QJsonValue format = root.value(QLatin1String("format"));
    // JSON numbers arrive as doubles, so wholeness is tested here: 1.5 is refused, as are 0 and a
    // missing member.
    if (!format.isDouble() || format.toDouble() != std::floor(format.toDouble()) || format.toDouble() < 1)
        return refuse(QStringLiteral("ce n'est pas un fichier de spectacle (champ « format » absent)"));
    // Decided before any other member is read: a later format may be laid out differently, and the
    // user then learns that the file is newer, not that it is damaged.
    if (format.toDouble() > Format)
        return refuse(QStringLiteral("spectacle enregistré par une version plus récente (format %1, celle-ci lit le %2)")
                          .arg(format.toDouble())
                          .arg(Format));

    Reader r;
    ShowDocument show;
    const QJsonObject router = r.object(root, "router", QStringLiteral("spectacle"));
    const QString routerAt = QStringLiteral("router");
    show.outputCount = r.integer(router, "count", routerAt, 1, OutputSlots);
    const QJsonArray outputs = r.array(router, "outputs", routerAt, OutputSlots);
    for (qsizetype i = 0; i < outputs.size() && !r.failed(); ++i) {
        const QString at = QStringLiteral("router.outputs[%1]").arg(i);
        if (!outputs.at(i).isObject()) {
            r.fail(at, QStringLiteral("objet attendu"));
            break;
        }
        const QJsonObject o = outputs.at(i).toObject();
        Output output;
        output.name = r.text(o, "name", at);
        output.enabled = r.flag(o, "enabled", at);
        output.source = r.text(o, "source", at);
        output.fallback = r.text(o, "fallback", at);
        output.fallbackSource = r.text(o, "fallbackSource", at);
        output.locked = r.flag(o, "locked", at);
        // The empty text is refused like an unknown word, so each output has to name its fallback.
        if (!r.failed() && std::find(std::begin(kFallbackWords), std::end(kFallbackWords), output.fallback.toStdString())
                               == std::end(kFallbackWords))
            r.fail(at + QStringLiteral(".fallback"), QStringLiteral("none, black, bars ou source attendu"));
        show.outputs.append(output);
    }
    const QJsonArray scenes = r.array(router, "scenes", routerAt, MaxScenes);
    for (qsizetype i = 0; i < scenes.size() && !r.failed(); ++i)
        show.scenes.append(readScene(r, scenes.at(i), QStringLiteral("router.scenes[%1]").arg(i)));

    const QJsonObject control = r.object(root, "control", QStringLiteral("spectacle"));
    const QString controlAt = QStringLiteral("control");
    show.control.oscOn = r.flag(control, "oscOn", controlAt);
    // The port has to be valid even when its server is switched off.
    show.control.oscPort = r.integer(control, "oscPort", controlAt, 1, 65535);
    show.control.httpOn = r.flag(control, "httpOn", controlAt);
    show.control.httpPort = r.integer(control, "httpPort", controlAt, 1, 65535);

    // Presence goes by the key: "ndi": null counts as present and is refused for not being an
    // object, while a document without the key loads and leaves the groups unset.
    if (root.contains(QLatin1String("ndi"))) {
        const QJsonObject ndi = r.object(root, "ndi", QStringLiteral("spectacle"));
        show.ndiGroups = r.text(ndi, "groups", QStringLiteral("ndi"));
    }

    // A wall makes "layouts" and "tally" required, if only as empty lists. Without a wall they are
    // passed over unread, whatever they hold.
    if (root.contains(QLatin1String("wall"))) {
        show.wall = readLayout(r, root.value(QLatin1String("wall")), QStringLiteral("wall"));
        const QJsonArray layouts = r.array(root, "layouts", QStringLiteral("spectacle"), NamedLayouts::MaxLayouts);
        for (qsizetype i = 0; i < layouts.size() && !r.failed(); ++i) {
            const QString at = QStringLiteral("layouts[%1]").arg(i);
            const std::optional<NamedLayout> layout = readLayout(r, layouts.at(i), at);
            // readLayout has already recorded why; leaving here keeps the empty optional from
            // being dereferenced below.
            if (!layout)
                break;
            // Names must differ by more than case: "Plateau" and "plateau" collide. Comparing each
            // layout with those already kept covers every pair; the wall's own name takes no part.
            for (const NamedLayout &other : std::as_const(show.layouts)) {
                if (other.name.compare(layout->name, Qt::CaseInsensitive) == 0)
                    r.fail(at, QStringLiteral("deux dispositions portent le nom « %1 »").arg(layout->name));
            }
            show.layouts.append(*layout);
        }
        const QJsonArray tally = r.array(root, "tally", QStringLiteral("spectacle"), TileSlots);
        for (qsizetype i = 0; i < tally.size() && !r.failed(); ++i)
            show.tally.append(r.integer(tally.at(i), QStringLiteral("tally[%1]").arg(i), 0, 65534));
    }

    // Branding is optional as a block but complete once present: the defaults in Brand do not fill
    // in for a missing member.
    if (root.contains(QLatin1String("branding"))) {
        const QJsonObject b = r.object(root, "branding", QStringLiteral("spectacle"));
        const QString at = QStringLiteral("branding");
        Brand brand;
        brand.project = r.text(b, "project", at);
        brand.font = r.text(b, "font", at);
        brand.titleFont = r.text(b, "titleFont", at);
        brand.titleSize = r.real(b, "titleSize", at, 20.0, 72.0);
        brand.titleWeight = r.integer(b, "titleWeight", at, 0, 5);
        brand.titleColor = r.text(b, "titleColor", at);
        // Skipped after a failure, when the colour may be empty only because it was not read.
        // Otherwise what QColor can parse passes, and an empty text does not.
        if (!r.failed() && !QColor(brand.titleColor).isValid())
            r.fail(at + QStringLiteral(".titleColor"), QStringLiteral("couleur attendue (#rrggbb)"));
        brand.titleUppercase = r.flag(b, "titleUppercase", at);
        brand.titleTracking = r.real(b, "titleTracking", at, 0.0, 12.0);
        brand.companyTransparent = r.flag(b, "companyTransparent", at);
        brand.companyPlate = r.flag(b, "companyPlate", at);
        brand.clientTransparent = r.flag(b, "clientTransparent", at);
        brand.clientPlate = r.flag(b, "clientPlate", at);
        // The logos come last, so that an error in a smaller member is found before any image is
        // decoded.
        brand.companyLogo = r.logo(b, "companyLogo", at);
        brand.clientLogo = r.logo(b, "clientLogo", at);
        show.brand = brand;
    }
    // The one place where recorded member errors become a refusal: a new read has to stand above
    // it, or its failure would go unnoticed.
    if (r.failed())
        return refuse(QStringLiteral("fichier endommagé : ") + r.error());
    return show;
}
