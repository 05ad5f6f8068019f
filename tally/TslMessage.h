#pragma once

#include "TallyState.h"

#include <QString>

// One display update as a TSL UMD packet carries it, whichever version.
struct TslMessage
{
    /// 31 for version 3.1, 50 for version 5.0.
    int version = 50;
    /// 5.0 screen, BroadcastAddress for every screen; -1 in 3.1, which has none.
    int screen = -1;
    /// Display index (3.1: 0-126); BroadcastAddress for every display in 5.0.
    int index = 0;
    TallyState tally;
    /// False when the update carries no text (5.0 control data): the label stays.
    bool hasText = true;
    /// Cleaned text: no control characters, trimmed, at most MaxTextChars.
    QString text;

    static constexpr int BroadcastAddress = 0xFFFF;

    /// Whether this update is for the display with index `displayIndex` of
    /// `screen` (3.1 has no screens; 5.0 broadcasts reach every screen and display).
    bool addresses(int displayIndex, int screen, bool anyScreen) const
    {
        if (version == 31)
            return index == displayIndex;
        const bool screenMatches = anyScreen || this->screen == screen || this->screen == BroadcastAddress;
        return screenMatches && (index == displayIndex || index == BroadcastAddress);
    }

    friend bool operator==(const TslMessage &, const TslMessage &) = default;
};
