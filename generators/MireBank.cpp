#include "MireBank.h"

#include "ndi/NdiApi.h"
#include "picture/Patterns.h"

#include <string>

namespace {

// What the bank gives a generator it adds. It keeps no settings: the
// generators live for one run of the application.
const char *const kMireName = "Mire %1"; // %1: the first number free
// How many numbers past the bank's own a new name looks at for one no other sender holds.
constexpr int kMaxNameTries = 64;
const char *const kClockName = "Horloge";
constexpr patterns::Kind kClockPattern = patterns::RadioClock;
constexpr bool kClockTone = false;

} // namespace

MireBank::MireBank(QObject *parent)
    : QAbstractListModel(parent)
{}

MireBank::~MireBank() { stopAll(); }

int MireBank::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant MireBank::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    MireGenerator *generator = m_generators.at(index.row());
    switch (role) {
        case MireRole: return QVariant::fromValue(generator);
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

QHash<int, QByteArray> MireBank::roleNames() const
{
    return {{MireRole, "mire"},
            {NameRole, "name"},
            {RunningRole, "running"},
            {PatternRole, "pattern"},
            {ResolutionRole, "resolution"},
            {RateRole, "rate"},
            {ToneRole, "tone"},
            {ShowLogosRole, "showLogos"},
            {ProblemRole, "problem"}};
}

QStringList MireBank::patternNames() const { return patterns::kindNames(); }

void MireBank::setLogos(LogoSource company, LogoSource client)
{
    m_companyLogo = std::move(company);
    m_clientLogo = std::move(client);
}

MireGenerator *MireBank::at(int index) const
{
    return index >= 0 && index < count() ? m_generators.at(index) : nullptr;
}

void MireBank::append(MireGenerator *generator)
{
    QQmlEngine::setObjectOwnership(generator, QQmlEngine::CppOwnership);
    generator->setThreadName("hlr-mire " + std::to_string(count() + 1));
    connect(generator, &MireGenerator::changed, this, [this, generator] { rowChanged(generator); });
    connect(generator, &MireGenerator::runningChanged, this, [this, generator] { rowChanged(generator); });
    connect(generator, &MireGenerator::problemChanged, this, [this, generator] { rowChanged(generator); });
    beginInsertRows(QModelIndex(), count(), count());
    m_generators.append(generator);
    endInsertRows();
    emit countChanged();
}

void MireBank::rowChanged(MireGenerator *generator)
{
    const qsizetype row = m_generators.indexOf(generator);
    if (row >= 0)
        emit dataChanged(index(int(row)), index(int(row)));
}

void MireBank::addMire()
{
    const auto taken = [this](const QString &name) {
        for (const MireGenerator *generator : std::as_const(m_generators)) {
            if (generator->name() == name)
                return true;
        }
        // Another program of this machine publishing under it would make the start fail.
        return ndi::senderNameTaken(name.toStdString()).value_or(false);
    };
    // One more number than there are patterns is always free among them.
    int number = 1;
    while (number <= count() + kMaxNameTries && taken(QString::fromUtf8(kMireName).arg(number)))
        ++number;
    append(new MireGenerator(QString::fromUtf8(kMireName).arg(number), this));
}

void MireBank::addClock()
{
    auto *generator = new MireGenerator(QString::fromUtf8(kClockName), this);
    generator->setPattern(kClockPattern);
    generator->setTone(kClockTone);
    append(generator);
}

void MireBank::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    // Stopped while its row is still there: the row shows it stopped, then goes.
    MireGenerator *generator = m_generators.at(index);
    generator->stop();
    beginRemoveRows(QModelIndex(), index, index);
    m_generators.removeAt(index);
    endRemoveRows();
    generator->disconnect(this);
    generator->deleteLater();
    emit countChanged();
}

void MireBank::start(int index)
{
    MireGenerator *generator = at(index);
    if (!generator)
        return;
    generator->start(m_companyLogo ? m_companyLogo() : QImage(), m_clientLogo ? m_clientLogo() : QImage());
}

void MireBank::stopAll()
{
    for (MireGenerator *generator : std::as_const(m_generators))
        generator->stop();
}
