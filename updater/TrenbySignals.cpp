#include "TrenbySignals.h"

#include <pthread.h>
#include <signal.h>

#include "UpdaterEnv.h"
#include "Win32.h"
#include "ZqLog.h"

namespace {
sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
}  // namespace

TrenbySignalWatch::TrenbySignalWatch(CEvent& stop, std::function<void()> stopTransfers)
    : m_stop(stop), m_stopTransfers(std::move(stopTransfers)) {
    sigset_t set = Watched();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this] { Watch(); });
}

TrenbySignalWatch::~TrenbySignalWatch() {
    m_ending = true;
    pthread_kill(m_thread.native_handle(), SIGTERM);  // wakes the watch, which then sees m_ending
    m_thread.join();
}

void TrenbySignalWatch::Watch() {
    sigset_t set = Watched();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {}
    if (m_ending) return;
    m_signal = sig;
    TRENBY_LOG(0, "TrenbySignalWatch", "signal %d: stopping", sig);
    m_stop.Set();
    // An update box that is up ends unanswered (a quit posted before any loop ends the next one at once).
    PostToUIThread([] { ::PostQuitMessage(0); });
    if (m_stopTransfers) m_stopTransfers();
}
