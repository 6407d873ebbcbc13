// Dates and times as the setup shows and records them: day.month.year
// hour:minute:second, used by the copy step and the installation record.
#include "base/paths.h"

int setupFormatDateTime(char* text, const SYSTEMTIME* time)
{
    return wsprintfA(text, "%02u.%02u.%04u %02u:%02u:%02u", (unsigned)time->wDay, (unsigned)time->wMonth,
                     (unsigned)time->wYear, (unsigned)time->wHour, (unsigned)time->wMinute,
                     (unsigned)time->wSecond);
}
