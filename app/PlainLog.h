#pragma once

// The program's own log lines (categories "hlr.*") go to Qt's message handler
// without their category name, so that they read as they always have; Qt's
// own lines keep theirs, and QT_MESSAGE_PATTERN still applies to both. The
// windowed application and the tools install it first thing; the headless
// router writes through journal::install() instead.
namespace plainlog {

void install();

} // namespace plainlog
