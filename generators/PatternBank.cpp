/*
 * Implements the list model over the bank's pattern generators. Additions all end in append(),
 * which connects a generator and inserts its row; from then on its signals come back through
 * rowChanged() as model updates. Stopping a generator only asks its thread to end, and the thread
 * is joined when the generator starts again or is destroyed. The bank therefore stops first and
 * leaves deletion to the event loop or to its own destruction as parent.
 */
#include "PatternBank.h"

#include "ndi/NdiApi.h"
#include "picture/Patterns.h"

#include <string>

namespace {

// What the bank gives a generator it adds. It keeps no settings: the
// generators live for one run of the application.
const char *const kPatternName = "Mire %1"; // %1: the first number free
// How many numbers past the bank's own a new name looks at for one no other sender holds.
constexpr int kMaxNameTries = 64;
const char *const kClockName = "Horloge";
constexpr patterns::Kind kClockPattern = patterns::RadioClock;
constexpr bool kClockTone = false;

} // namespace

PatternBank::PatternBank(QObject *parent)
    : QAbstractListModel(parent)
{}

// Asks every thread to stop before the first generator is deleted. The loops then end side by
// side, and the joins in the generators' destructors don't add up to one frame's wait after
// another.
PatternBank::~PatternBank() { stopAll(); }

// A flat list: rows have no children, so a valid parent has none to count.
int PatternBank::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant PatternBank::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    PatternGenerator *generator = m_generators.at(index.row());
    switch (role) {
        case GeneratorRole: return QVariant::fromValue(generator);
        case Qt::DisplayRole:
        case NameRole: return generator->name();
        case RunningRole: return generator->running();
        case PatternRole: return generator->pattern();
        case ResolutionRole: return generator->resolution();
        case RateRole: return generator->rate();
        case ToneRole: return generator->tone();
        case ShowLogosRole: return generator->showLogos();
        case ProblemRole: return generator->problem();
        default: return {};
    }
}

QHash<int, QByteArray> PatternBank::roleNames() const
{
    return {{GeneratorRole, "generator"},   {NameRole, "name"}, {RunningRole, "running"}, {PatternRole, "pattern"},
            {ResolutionRole, "resolution"}, {RateRole, "rate"}, {ToneRole, "tone"},       {ShowLogosRole, "showLogos"},
            {ProblemRole, "problem"}};
}

QStringList PatternBank::patternNames() const { return patterns::kindNames(); }

// Keeps the functions, not images; a logo changed later is picked up at the next start(), while a
// running generator goes on with the one it was given.
void PatternBank::setLogos(LogoSource company, LogoSource client)
{
    m_companyLogo = std::move(company);
    m_clientLogo = std::move(client);
}

PatternGenerator *PatternBank::at(int index) const
{
    return index >= 0 && index < count() ? m_generators.at(index) : nullptr;
}

void PatternBank::append(PatternGenerator *generator)
{
    // Keeps the QML engine from deleting a generator that a script got from at() or from the
    // model; its lifetime stays with the bank.
    QQmlEngine::setObjectOwnership(generator, QQmlEngine::CppOwnership);
    // count() doesn't include the new generator yet, so the first thread is "hlr-pattern 1". The
    // name is used from the next start.
    generator->setThreadName("hlr-pattern " + std::to_string(count() + 1));
    connect(generator, &PatternGenerator::changed, this, [this, generator] { rowChanged(generator); });
    connect(generator, &PatternGenerator::runningChanged, this, [this, generator] { rowChanged(generator); });
    connect(generator, &PatternGenerator::problemChanged, this, [this, generator] { rowChanged(generator); });
    beginInsertRows(QModelIndex(), count(), count());
    m_generators.append(generator);
    endInsertRows();
    emit countChanged();
}

void PatternBank::rowChanged(PatternGenerator *generator)
{
    // The position isn't stored, since it changes when an earlier row goes. A generator not in the
    // list gives -1 and no update.
    const qsizetype row = m_generators.indexOf(generator);
    if (row >= 0)
        emit dataChanged(index(int(row)), index(int(row)));
}

void PatternBank::addPattern()
{
    const auto taken = [this](const QString &name) {
        for (const PatternGenerator *generator : std::as_const(m_generators)) {
            if (generator->name() == name)
                return true;
        }
        // Another program of this machine publishing under it would make the start fail.
        return ndi::senderNameTaken(name.toStdString()).value_or(false);
    };
    // One more number than there are patterns is always free among them.
    int number = 1;
    // The bank's own names are compared first, and the runtime is asked only about a name free
    // there. When it can't tell, the name counts as free, and a clash then shows as the
    // generator's problem after start().
    while (number <= count() + kMaxNameTries && taken(QString::fromUtf8(kPatternName).arg(number)))
        ++number;
    append(new PatternGenerator(QString::fromUtf8(kPatternName).arg(number), this));
}

void PatternBank::addClock()
{
    auto *generator = new PatternGenerator(QString::fromUtf8(kClockName), this);
    // Set before append() connects the signals, so the row appears complete and these changes send
    // no updates.
    generator->setPattern(kClockPattern);
    generator->setTone(kClockTone);
    append(generator);
}

void PatternBank::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    // Stopped while its row is still there: the row shows it stopped, then goes.
    PatternGenerator *generator = m_generators.at(index);
    generator->stop();
    beginRemoveRows(QModelIndex(), index, index);
    m_generators.removeAt(index);
    endRemoveRows();
    // A later signal from the removed generator must not come back to the bank.
    generator->disconnect(this);
    // Deferred because the call may come from a delegate still using this generator. Its
    // destructor then waits for the thread, which was asked to stop above.
    generator->deleteLater();
    emit countChanged();
}

void PatternBank::start(int index)
{
    PatternGenerator *generator = at(index);
    if (!generator)
        return;
    // The logo functions run here, on the caller's thread, and the generator gets finished images.
    // With no function set it gets a null image, and the renderer draws no logo.
    generator->start(m_companyLogo ? m_companyLogo() : QImage(), m_clientLogo ? m_clientLogo() : QImage());
}

// Returns without waiting for the loops to end; generators already stopped emit nothing.
void PatternBank::stopAll()
{
    for (PatternGenerator *generator : std::as_const(m_generators))
        generator->stop();
}
