// What the room window's inputs and pickers need of the room window: its modal-window stack (newest last),
// its loop mark (RoomLoop.h: a loop's caller reaches the room after the loop only through a CRoomLoop) and the
// own chat view for tips. The room window implements it. UI thread only.
#pragma once

#include <string>

#include "RoomLoop.h"
#include "Win32Types.h"

namespace roomui {

class IRoomModalHost : public IRoomLoopHost {
public:
    virtual HWND TopModalWnd() = 0;
    virtual int GetModalWndCount() = 0;
    // Appends a line (GBK HTML) to the own chat view (view 0).
    virtual void AppendOwnViewHtml(const std::string& html) = 0;
    // Gift effects off (true) or on.
    virtual void ShieldFlash(bool shield) { (void)shield; }
};

}  // namespace roomui
