#include "PictureLog.h"

Q_LOGGING_CATEGORY(lcPicture, "hlr.picture", QtInfoMsg)
