#include "RoomLoop.h"

#include "Win32Window.h"

CRoomLoop::CRoomLoop(IRoomLoopHost* host, HWND owner)
    : m_host(host), m_mark(host ? host->LoopMark() : RoomLoopMark{}), m_owner(owner) {}

CRoomLoop::~CRoomLoop() {
    Leave();
}

void CRoomLoop::Join(HWND wnd) {
    if (!wnd || m_joined) return;
    m_joined = wnd;
    if (m_host) m_host->PushModalWnd(wnd);
}

void CRoomLoop::Leave() {
    const HWND wnd = m_joined;
    m_joined = nullptr;
    // A room opened since has another stack: the window is in none of it.
    if (wnd && m_host) m_host->PopModalWnd(wnd);
}

bool CRoomLoop::Alive() const {
    // The loop's own window gone: nothing to come back to (the room window itself is the mark's to check).
    if (m_owner != m_mark.window && !::IsWindow(m_owner)) return false;
    if (!m_host) return true;
    if (!(m_host->LoopMark() == m_mark)) return false;
    return !m_mark.window || ::IsWindow(m_mark.window);
}

void CRoomLoop::ContinueCancel() {
    Leave();
    if (Alive() && m_host) m_host->ContinueModalCancel();
}
