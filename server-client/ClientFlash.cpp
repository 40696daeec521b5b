#include "ClientFlash.h"

TFlashTick FlashStep(TFlashState& s, const TFlashInput& in, bool& dont_flash) {
    TFlashTick tick;
    auto flash = [&tick](TFlashTarget t) { tick.Flashes[tick.Count++] = t; };
    const void* F = in.Foreground;

    if ((s.LastForegroundWindow && s.LastForegroundWindow == in.ConnectionDialog) || dont_flash) {
        s.ClientFlashCount = s.ChildFlashCount = s.MainFlashCount = 4;
        dont_flash = false;
    }

    const bool clientInFront = F && F == in.ClientWindow;
    if (clientInFront && s.ClientFlashCount == -1) {
        s.ClientFlashCount = 0;
    } else if (!clientInFront) {
        s.ClientFlashCount = -1;
    } else if (s.ClientFlashCount < 2) {
        flash(TFlashTarget::Main);
        ++s.ClientFlashCount;
    }

    bool childInFront = false;
    if (F && F == s.LastForegroundWindow)
        for (int i = 0; i < in.ChildCount && !childInFront; ++i)
            childInFront = in.Children[i] == F;
    if (childInFront && s.ChildFlashCount == -1) {
        s.ChildFlashCount = 0;
    } else if (!childInFront) {
        s.ChildFlashCount = -1;
    } else if (s.ChildFlashCount < 2) {
        flash(TFlashTarget::Client);
        flash(TFlashTarget::Main);
        ++s.ChildFlashCount;
    }

    if (in.MainRequested) s.MainFlashCount = 0;
    if (s.MainFlashCount < 2) {
        flash(TFlashTarget::Main);
        ++s.MainFlashCount;
    }

    s.LastForegroundWindow = F;
    return tick;
}
