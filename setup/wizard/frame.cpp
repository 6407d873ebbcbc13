// Window helpers shared by the pages: the sheet's title, the watermark
// picture (the cursors and the centring are base/window.h's).
#include "wizard/wizard.h"
#include "base/messages.h"
#include <stdio.h>

namespace {
// Every call of guiWizardTitle overwrites this one buffer, so text that must outlast the next call
// has to be copied, as guiSetSheetTitle does before posting it.
char s_title[128];
}

const char* guiWizardTitle(int withVersion)
{
    char suffix[64] = "";
    // The high word is the major number and the low word the minor: 0x00020005 gives ", version
    // 2.5". A zero version leaves the suffix empty.
    if (withVersion && g_setup.packageVersion)
        wsprintfA(suffix, Localized(", version %u.%u", ", версия %u.%u"),
                  (unsigned)HIWORD(g_setup.packageVersion), (unsigned)LOWORD(g_setup.packageVersion));
    // The parts are cut to what the buffer holds rather than overrunning it.
    if (g_setup.networkMode)
        _snprintf(s_title, sizeof s_title - 1,
                  Localized("%s%s (%s) network installation", "Сетевая установка %s%s (%s)"),
                  g_setup.productLongName, suffix, g_setup.remoteMachine);
    else
        _snprintf(s_title, sizeof s_title - 1, Localized("%s%s installation", "Установка %s%s"),
                  g_setup.productLongName, suffix);
    // _snprintf writes no terminator when the text fills its limit of 127 characters.
    s_title[sizeof s_title - 1] = 0;
    return s_title;
}

// Puts the picture unscaled at the top left of a width by height bitmap and fills the rest with
// the colour of its top left pixel. The caller owns the result and deletes it; 0 means failure.
HBITMAP guiMakeWatermark(HINSTANCE module, int id, int width, int height)
{
    HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(id));
    if (!picture)
        return 0;
    HBITMAP result = 0;
    HDC screen = GetDC(0);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    BITMAP info;
    if (screen && from && to && GetObjectA(picture, sizeof info, &info))
        result = CreateCompatibleBitmap(screen, width, height);
    if (result) {
        HGDIOBJ oldFrom = SelectObject(from, picture);
        COLORREF background = GetPixel(from, 0, 0);
        HGDIOBJ oldTo = SelectObject(to, result);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(to, &all, brush);
        DeleteObject(brush);
        BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
        // Both bitmaps must leave their contexts here: a selected one can't be deleted, nor
        // selected into another context.
        SelectObject(to, oldTo);
        SelectObject(from, oldFrom);
    }
    if (to)
        DeleteDC(to);
    if (from)
        DeleteDC(from);
    if (screen)
        ReleaseDC(0, screen);
    DeleteObject(picture);
    return result;
}
