#pragma once

#include "picture/GlyphStamps.h"
#include "picture/Patterns.h"

#include <QDate>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QDateTime;

// The pictures and sound of one test-pattern run, frame by frame, without any
// networking: the generator's worker sends what this produces. Everything is
// allocated once per run.
//
// The frame image persists from one frame to the next. A frame equals the
// background with that frame's overlays painted over it, but only the areas the
// previous frame's changing overlays covered are copied back from the
// background; the captions and logos that never change stay in place, and the
// radio clock repaints only the digits that changed.
class PatternRenderer
{
public:
    static constexpr int SampleRate = 48000;

    PatternRenderer(const QString &name, int width, int height, int rateNumerator, int rateDenominator,
                    const QImage &companyLogo, const QImage &clientLogo);
    ~PatternRenderer();
    PatternRenderer(const PatternRenderer &) = delete;
    PatternRenderer &operator=(const PatternRenderer &) = delete;

    /// Frames per second, rounded, at least 2 (1 below that): the timecode's frame base.
    static int framesPerSecond(int rateNumerator, int rateDenominator);
    /// "HH:MM:SS:FF" of frame `frame` since the start, wrapping after 24 hours.
    static QString timecode(int64_t frame, int fps);
    /// "1920×1080 · 29,97 i/s".
    static QString infoText(int width, int height, int rateNumerator, int rateDenominator);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int fps() const { return m_fps; }
    const QString &info() const { return m_info; }

    /// Paints frame `frame` with `pattern` (`now` is used by the radio clock) and returns the
    /// picture (RGB32, i.e. BGRX bytes), valid until the next call: copy() it to keep it.
    const QImage &renderVideo(int64_t frame, int pattern, const QDateTime &now);
    /// Tally told by the receivers, painted from the next frame on as a triangle
    /// in the bottom-left corner: red on programme (which wins), green on preview.
    void setTally(bool program, bool preview);
    /// Where the tally corner is painted (its bounding square).
    QRect tallyCorner() const;

    /// Synthesises the audio of frame `frame` and returns its sample count per channel;
    /// the planar samples (left, then right) are in audio().
    int renderAudio(int64_t frame, int pattern, bool tone);
    const float *audio() const { return m_audio.data(); }
    int maxSamplesPerFrame() const { return m_maxSamples; }

    /// How many times the background was painted: once per change of pattern.
    int backgroundPaints() const { return m_backgroundPaints; }
    /// Whether the name, info line and logos are painted once per pattern rather than every frame.
    bool keepsStillOverlays() const { return m_stillApart; }
    /// Whether the timecode is drawn from glyph images (see GlyphStamps).
    bool stampsTimecode() const { return m_timecode->stamping(); }
    /// The tone's phase after the last sample, in [0, 2π].
    double phase() const { return m_phase; }

private:
    QRect dirtyRect(const QRectF &area) const;
    void restore(const QRect &area);
    void rebuild(int pattern, const QDateTime &now);
    void paintStill();
    void paintLogos();
    void paintMoving(int64_t frame);
    void paintLabel(const QString &text, const QFont &font, QPointF point, int pixelSize);
    void paintClockParts(const QRect &region, const QDate &date);
    void updateClock(const QDateTime &now);

    const QString m_name;
    const int m_width;
    const int m_height;
    const int m_rateNumerator;
    const int m_rateDenominator;
    const int m_fps;
    const QString m_info;
    QImage m_companyLogo;
    QImage m_clientLogo;
    QPointF m_companyAt;
    QPointF m_clientAt;

    QImage m_background;
    int m_backgroundPattern = -1;
    int m_backgroundPaints = 0;
    QImage m_frame;
    uchar *m_frameBits = nullptr;
    QPainter m_painter;

    // What the frame image holds besides the background.
    int m_framePattern = -1;
    QList<QRect> m_dirty;
    bool m_tallyProgram = false;
    bool m_tallyPreview = false;
    // The name, the info line and the logos touch none of the areas that change
    // from frame to frame, so they are painted once per pattern.
    bool m_stillApart = false;
    int m_labelSize = 0;
    QFont m_nameFont;
    QFont m_timecodeFont;
    // The timecode changes every frame: drawn from glyph images made once.
    std::optional<GlyphStamps> m_timecode;
    QFont m_infoFont;
    QPointF m_nameAt;
    QPointF m_timecodeAt;
    QPointF m_infoAt;

    patterns::ClockLayout m_clock;
    std::array<int, 6> m_clockDigits{};
    QDate m_clockDate;

    // The fraction of a sample carried to the next frame, in units of 1/rateNumerator,
    // so that 48000·D/N samples per frame add up exactly over any number of frames.
    int64_t m_sampleRemainder = 0;
    int m_maxSamples = 0;
    double m_phase = 0;
    std::vector<float> m_audio;
};
