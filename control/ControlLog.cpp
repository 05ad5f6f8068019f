/*
 * Defines the control log category once; debug messages stay off unless logging rules enable them.
 */
#include "ControlLog.h"

Q_LOGGING_CATEGORY(lcControl, "hlr.control", QtInfoMsg)
