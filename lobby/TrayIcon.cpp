/*
 * Emulates the shell's notification-icon call over a list of records kept in the order they were
 * added; the last record is the one the tray host shows. Deleting the shown record makes the host
 * show the one before it, or hide when none is left. CTrayIcon adds and deletes one record with a
 * fixed id.
 */
#include "TrayIcon.h"

#include <cstring>
#include <algorithm>
#include <vector>

#include "LobbyMessages.h"
#include "Win32Window.h"

namespace {
ITrayHost* g_host = nullptr;
std::vector<NOTIFYICONDATAA> g_icons;  // in the order added; the last is shown. UI thread only

// A record is identified by its window and id together.
auto Find(HWND hWnd, UINT id) {
    return std::find_if(g_icons.begin(), g_icons.end(),
                        [&](const NOTIFYICONDATAA& d) { return d.hWnd == hWnd && d.uID == id; });
}
}  // namespace

void SetTrayHost(ITrayHost* host) {
    g_host = host;
}

DuiLib::RECT TrayMenuField(HWND hWnd, UINT id, DuiLib::POINT cursor) {
    DuiLib::RECT rc{};
    // The host's rectangle is used only for the record currently shown and only when it has a
    // nonzero size.
    if (g_host && !g_icons.empty() && g_icons.back().hWnd == hWnd && g_icons.back().uID == id && g_host->GetRect(rc) &&
        rc.right > rc.left && rc.bottom > rc.top)
        return rc;
    // Otherwise the field is a zero-size rectangle at the cursor.
    return {cursor.x, cursor.y, cursor.x, cursor.y};
}

int TrayIconCount() {
    return (int)g_icons.size();
}

HWND TrayIconWindow() {
    return g_icons.empty() ? nullptr : g_icons.back().hWnd;
}

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    AssertUIThread("Shell_NotifyIconA");
    if (!data) return FALSE;
    auto it = Find(data->hWnd, data->uID);
    if (message == NIM_ADD) {
        // A duplicate window and id pair is refused. A record that the host refuses to show is not
        // kept.
        if (it != g_icons.end()) return FALSE;
        if (g_host && !g_host->Show(*data)) return FALSE;
        g_icons.push_back(*data);
        return TRUE;
    }
    if (message == NIM_DELETE) {
        if (it == g_icons.end()) return FALSE;
        // Only deleting the last record changes what the host shows.
        bool shown = it + 1 == g_icons.end();
        g_icons.erase(it);
        if (g_host && shown) {
            if (g_icons.empty()) g_host->Hide();
            else g_host->Show(g_icons.back());
        }
        return TRUE;
    }
    // NIM_MODIFY and any other message return FALSE.
    return FALSE;
}

void CTrayIcon::Clear() {
    std::memset(&m_data, 0, sizeof m_data);
}

bool CTrayIcon::Add(HWND hWnd, HICON icon) {
    Clear();
    m_data.hWnd = hWnd;
    m_data.uID = kTrayIconId;
    m_data.hIcon = icon;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = WM_TRAY_NOTIFY;
    m_data.cbSize = kRecordSize;
    // Clear zeroed the record, and the copy stops one byte short, so the tip always ends with a
    // zero byte.
    std::strncpy(m_data.szTip, "泽嘉多人视频", sizeof m_data.szTip - 1);
    if (Shell_NotifyIconA(NIM_ADD, &m_data)) return true;
    // Clearing on failure keeps IsAdded false and makes Delete do nothing.
    Clear();
    return false;
}

void CTrayIcon::Delete() {
    if (m_data.uID == 0) return;
    Shell_NotifyIconA(NIM_DELETE, &m_data);
    Clear();
}
