#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "hlr.app", QtInfoMsg)
