#pragma once

#include <QLoggingCategory>

// The log category of control/ ("hlr.control"): every command that changes
// something, with who sent it and how it ended. Commands that only read are
// not logged, so that clients polling the state do not flood the journal.
Q_DECLARE_LOGGING_CATEGORY(lcControl)
