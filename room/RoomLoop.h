// A nested loop run for the room (a menu, a box, a dialog, a picker) and the one way back to the room after it.
//
// The room window object serves one room after another. A room switch closes the old room, which dismisses
// its loops, and opens the new one before those loops have unwound; so a loop may return into a window object
// that now shows another room. A loop's caller therefore reaches the room after its loop only through the
// CRoomLoop it made before the loop: it keeps the room window's handle and the room's generation, and passes
// nothing on once either has changed.
//
// UI thread only.
#pragma once

#include "Win32Types.h"

#include <cstddef>

// The room a loop runs for: the room window's handle and the room's generation (a new one each time a room
// window opens or closes).
struct RoomLoopMark {
    HWND window = nullptr;
    unsigned generation = 0;
    bool operator==(const RoomLoopMark&) const = default;
};

// What a loop needs of the room window: its modal-window stack and its mark now.
class IRoomLoopHost {
public:
    virtual ~IRoomLoopHost() = default;
    // The modal-window stack (newest last): closing the room dismisses every window on it.
    virtual void PushModalWnd(HWND hwnd) = 0;
    virtual void PopModalWnd(HWND hwnd) = 0;
    virtual RoomLoopMark LoopMark() = 0;

private:
    friend class CRoomLoop;
    // Goes on with a dismissal that ended one of the room's loops: WM_DISMISS_POPUP to the top modal window,
    // or the room closes when the stack is empty. Reached only through CRoomLoop, for the room that ran it.
    virtual void ContinueModalCancel() = 0;
};

class CRoomLoop {
public:
    // Made before the loop. `owner`: the window the loop belongs to (the room window itself, or a window of
    // its own in the room such as a microphone slot or a dialog); once it is closed the loop has nothing to
    // come back to, and its dismissal is the owner's, never the room's. `host` null: no room (only `owner` is
    // asked after). There is no loop without an owner; a null one is a window that is gone, unless it is the
    // room's own (a room without a window).
    CRoomLoop(IRoomLoopHost* host, HWND owner);
    CRoomLoop(IRoomLoopHost* host, std::nullptr_t) = delete;
    ~CRoomLoop();
    CRoomLoop(const CRoomLoop&) = delete;
    CRoomLoop& operator=(const CRoomLoop&) = delete;

    // The loop's window is on the room's modal stack from Join to Leave (or the end of this object).
    void Join(HWND wnd);
    void Leave();
    // After the loop: the owner is still there, and the room that ran it is still the open one (same window,
    // same generation).
    bool Alive() const;
    // A dismissal ended the loop: passed on for the room that ran it, and for no other.
    void ContinueCancel();

private:
    IRoomLoopHost* m_host;
    RoomLoopMark m_mark;
    HWND m_owner;
    HWND m_joined = nullptr;
};
