// The local room service and chat server of a room window test program, and the request worker against them.
#pragma once

#include <functional>
#include <map>

#include "ChatServer.h"
#include "MsgClientThread.h"
#include "RoomService.h"
#include "RoomTestEnv.h"
#include "TestKeys.h"

namespace roomtest {

// Starts both once and signs in kSelf (session `sid`, level 500) on the service, which `more` may
// add to; true while they and the worker run.
inline bool StartRoomServices(testenv::ChatServer& chat, testenv::RoomService& service, uint32_t sid,
                              const std::function<void(testenv::SvcData&)>& more = {}) {
    CGlobalDataApp::GetInstance().SetSignKeys(testenv::kRoomServiceKeyA, testenv::kRoomServiceKeyB);
    static std::map<const testenv::RoomService*, bool> started;  // each pair once
    auto [at, fresh] = started.try_emplace(&service, false);
    if (fresh) at->second = chat.Start() > 0 && service.Start() > 0;
    if (!at->second) return false;
    service.SetCheckSignature(false);
    service.WithData([&](testenv::SvcData& d) {
        d.chatPort = chat.Port();
        d.users[kSelf].sid = sid;
        d.users[kSelf].level = 500;
        if (more) more(d);
    });
    if (!StartWorkerOnce(service.Endpoint())) return false;
    SignInSelf(sid);
    return true;
}

// After the program's last test.
inline void StopRoomServices(testenv::ChatServer& chat, testenv::RoomService& service) {
    CMsgClientThread::GetInstance().Stop();
    chat.Stop();
    service.Stop();
}

}  // namespace roomtest
