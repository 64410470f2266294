// The publisher's progress watch (see Ferrel.h and SendProgress.h).
#include "Ferrel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// Reads four bytes at `at` as a big-endian number, so 00 00 10 00 gives 4096; the caller checks
// that the body holds them.
uint32_t Be32(const std::string& s, size_t at) {
    const auto* u = reinterpret_cast<const uint8_t*>(s.data() + at);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// Turns the time left until t into a poll time-out. It rounds up, so 0.3 ms left waits 1 ms rather
// than waking early; it is 0 once t has passed and at most 60 s, after which the loop works out
// its next wake again.
int MsUntil(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60000));
}

// Room for a control message without blocking (the caller holds the send lock, so nobody fills it).
bool Writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

}  // namespace

// Ends any earlier watch first, so at most one thread reads the socket. Without the socket's
// duplicate or the watch's eventfd, no thread starts. progress_ is set up before the thread exists
// because afterwards it belongs to that thread alone.
void Ferrel::StartProgressWatch(int periodMs, int limitMs) {
    StopProgressWatch();
    peerLost_ = false;
    int fd;
    {
        varnet::MutexLock lock(stopMutex_);
        fd = stopFd_;
    }
    if (fd < 0 || watchWakeFd_ < 0) return;
    progress_.Start(fd, periodMs, limitMs, firstPingAt_, firstPingAnswered_);
    // The descriptor is the socket's duplicate, closed only after this thread is joined.
    progressThread_ = std::thread([this, fd] { WatchProgress(fd); });
}

// Signals the watch's eventfd to end its poll and joins the thread. It then drains the eventfd so
// that a later watch does not see this wake at once.
void Ferrel::StopProgressWatch() {
    if (!progressThread_.joinable()) return;
    const uint64_t one = 1;
    ssize_t ignored = write(watchWakeFd_, &one, sizeof(one));
    (void)ignored;
    progressThread_.join();
    uint64_t count = 0;
    while (read(watchWakeFd_, &count, sizeof(count)) > 0) {}
}

void Ferrel::WatchProgress(int fd) {
    bool pongDue = false;  // the answer to the server's own ping, when a send was in the way
    uint32_t pong = 0;
    for (;;) {
        Clock::time_point until = progress_.NextCheck();
        // A pong or ping that could not go out yet is retried within 100 ms instead of at the next
        // check.
        if (pongDue || progress_.PingDue(Clock::now())) {
            until = std::min(until, Clock::now() + std::chrono::milliseconds(100));
        }
        pollfd p[3] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {watchWakeFd_, POLLIN, 0}};
        const int rc = poll(p, 3, MsUntil(until));
        // A failed poll, other than an interruption, ends the watch without judging the server.
        if (rc < 0 && errno != EINTR) return;
        // Stop or StopProgressWatch ends the watch quietly, with nothing shut down.
        if (stopped_ || (rc > 0 && (p[1].revents || p[2].revents))) return;
        const char* why = rc > 0 && p[0].revents ? ReadWhilePublishing(fd, &pongDue, &pong) : nullptr;
        const Clock::time_point now = Clock::now();
        const bool pingDue = progress_.PingDue(now);
        // The watch only tries the lock, because a media send blocked on a full socket holds it,
        // and waiting would stall the very health check that must notice that case. Control
        // messages go out only when the socket has room, so the watch never blocks while holding
        // the lock.
        if (!why && (pingDue || pongDue) && sendMutex_.try_lock()) {
            const bool room = Writable(fd);
            if (room && pongDue) {
                // A pong that found no room stays due and is tried again.
                pongDue = !SendControl(7, pong);
            }
            if (pingDue) {
                const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
                progress_.Ping(now, room && SendControl(6, uint32_t(stamp.count())));
            }
            sendMutex_.unlock();
        } else if (pingDue) {
            // The lock was busy, so the ping counts as wanted but unsent.
            progress_.Ping(now, false);
        }
        if (!why && !progress_.Healthy(fd, now)) {
            why = "the server stopped reading";
        }
        if (why) {
            // A loss found while Stop is under way is Stop's doing, not the server's.
            if (stopped_) return;
            peerLost_ = true;
            alive_ = false;
            varnet::DebugLog("Ferrel", debugId_.c_str(), "%s: connection lost", why);
            // The duplicate and the I/O thread's descriptor name one socket, so shutting it down
            // here ends the other thread's blocked send too.
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// Takes only what is already readable, without waiting, then handles every complete message.
// Chunk-size and abort messages must be applied here because the reader belongs to this thread
// while the watch runs.
const char* Ferrel::ReadWhilePublishing(int fd, bool* pongDue, uint32_t* pong) {
    const int got = Receive(fd, false);
    if (got == 0) return "the server closed the connection";
    for (;;) {
        RtmpMessage m;
        switch (reader_.Next(&m)) {
        case RtmpChunkReader::Result::Error:
            return "nonsense from the server";
        case RtmpChunkReader::Result::NeedMore:
            return nullptr;
        case RtmpChunkReader::Result::Message:
            break;
        }
        const std::string& b = m.body;
        bool pass = false;
        switch (m.type) {
        case 0x01:  // chunk size
            if (b.size() < 4 || !reader_.SetChunkSize(Be32(b, 0))) return "nonsense chunk size from the server";
            break;
        case 0x02:  // abort
            if (b.size() >= 4) reader_.Abort(int(Be32(b, 0)));
            break;
        case 0x04:  // user control: the server's ping, or its answer to ours
            // A user control body starts with a two-byte event type. Event 6 carries the server's
            // four-byte timestamp, which the pong must echo. Event 7 answers our ping, and any
            // such answer clears the outstanding ping without its timestamp being compared.
            if (b.size() >= 6 && b[0] == 0 && b[1] == 6) {
                *pong = Be32(b, 2);
                *pongDue = true;
            } else if (b.size() >= 2 && b[0] == 0 && b[1] == 7) {
                progress_.Answered();
            }
            break;
        case 0x11:
        case 0x14:  // commands: an error status ends the stream
            // pass is not acted on, because nothing read here is handed to librtmp.
            if (!CheckCommand(m, &pass)) return "the server ended the stream";
            break;
        default:  // acknowledgements, bandwidth: nothing a publisher acts on
            break;
        }
    }
}
