#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QIODevice;

// The seam between listening and the machine's sound: which outputs there are,
// and one stream playing to one of them at a time. QtAudioDevices is the real
// one (Qt Multimedia); tests put a stand-in of their own in its place.
class AudioDevices : public QObject
{
    Q_OBJECT

public:
    struct Output
    {
        QByteArray id;
        QString description;
    };

    using QObject::QObject;

    /// The outputs there are now; empty when the machine has none.
    virtual QList<Output> outputs() const = 0;
    /// The format samples go to output `id` in (empty: the default output).
    /// Float or 16-bit samples, the output's own rate and channels.
    virtual QAudioFormat format(const QByteArray &id) const = 0;
    /// Plays what `source` gives, pulled as the output needs it; replaces the
    /// stream playing. False when the output cannot be opened.
    virtual bool play(const QByteArray &id, const QAudioFormat &format, QIODevice *source) = 0;
    virtual void stop() = 0;

signals:
    void outputsChanged();
    /// The stream stopped by itself (its output went away, an error).
    void failed();
};
