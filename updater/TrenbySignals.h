// The updater's orderly end on SIGTERM (the main program ends a running updater at each of its starts) and
// SIGINT: a thread of its own waits for the signal, which every other thread keeps blocked, then sets the
// stop event the jobs look at, ends the update box's loop and stops every transfer (their partial files go).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "Win32Sync.h"

class TrenbySignalWatch {
public:
    // Construct on the main thread before any other thread starts: the signals are blocked here, and the
    // threads started later inherit that. `stopTransfers` runs on the watching thread.
    TrenbySignalWatch(CEvent& stop, std::function<void()> stopTransfers);
    // Ends the watch (the signals stay blocked).
    ~TrenbySignalWatch();
    TrenbySignalWatch(const TrenbySignalWatch&) = delete;
    TrenbySignalWatch& operator=(const TrenbySignalWatch&) = delete;

    // The signal that came, or 0.
    int Signal() const { return m_signal.load(); }

private:
    void Watch();

    CEvent& m_stop;
    std::function<void()> m_stopTransfers;
    std::atomic<bool> m_ending{false};
    std::atomic<int> m_signal{0};
    std::thread m_thread;
};
