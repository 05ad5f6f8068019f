#pragma once

#include <QLoggingCategory>

// The log category of ndi/ ("hlr.ndi"): information and warnings on,
// debug off unless the logging rules (QT_LOGGING_RULES) turn it on.
Q_DECLARE_LOGGING_CATEGORY(lcNdi)
