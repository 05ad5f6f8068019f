/*
 * Defines the logging category once, so every file including the header shares it.
 */
#include "NdiLog.h"

Q_LOGGING_CATEGORY(lcNdi, "hlr.ndi", QtInfoMsg)
