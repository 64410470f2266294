/*
 * Combines the ping exchange and the kernel's TCP counters for one publishing socket into a single
 * verdict on whether the server still reads. The watch thread calls Start once. It then loops:
 * NextCheck gives its wake time, PingDue and Ping go around each ping it tries, Answered is called
 * on each response, and Healthy is called after every wake. Once a loss is found it stays.
 */
#include "SendProgress.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

// pending means bytes sent but not yet acknowledged, or bytes still queued unsent. The length
// check refuses a kernel whose tcp_info ends before tcpi_bytes_acked.
bool SendProgress::Sample(int fd, uint64_t* acked, bool* pending) {
    tcp_info ti{};
    socklen_t len = sizeof(ti);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(ti.tcpi_bytes_acked)) {
        return false;  // an older kernel: the pings and the send time-out decide
    }
    *acked = ti.tcpi_bytes_acked;
    *pending = ti.tcpi_unacked > 0 || ti.tcpi_notsent_bytes > 0;
    return true;
}

void SendProgress::Start(int fd, int periodMs, int limitMs, Clock::time_point firstPing, bool answered) {
    periodMs_ = periodMs > 0 ? periodMs : 1000;
    limitMs_ = limitMs > 0 ? limitMs : 4000;
    pinging_ = true;
    answeredOnce_ = answered;
    // An unanswered connection ping is outstanding from the moment it was sent, so the limit
    // covers it too.
    outstanding_ = !answered;
    unsent_ = false;
    pingSince_ = lastPing_ = firstPing;
    stalledPeriods_ = 0;
    lost_ = false;
    bool pending = false;
    usable_ = Sample(fd, &acked_, &pending);
    periodStart_ = Clock::now();
}

bool SendProgress::PingDue(Clock::time_point now) const {
    if (!pinging_ || lost_) return false;
    return outstanding_ ? unsent_ : now - lastPing_ >= std::chrono::milliseconds(kPingIntervalMs);
}

void SendProgress::Ping(Clock::time_point now, bool sent) {
    if (!outstanding_) {
        outstanding_ = true;
        // pingSince_ moves only on the first want. A ping that failed at 0 ms and was retried at
        // 100 ms still times out at 0 plus the limit.
        pingSince_ = now;
    }
    lastPing_ = now;
    unsent_ = !sent;
}

void SendProgress::Answered() {
    answeredOnce_ = true;
    pinging_ = true;
    outstanding_ = false;
    unsent_ = false;
}

bool SendProgress::Healthy(int fd, Clock::time_point now) {
    if (lost_) return false;
    if (pinging_ && outstanding_ && now - pingSince_ >= std::chrono::milliseconds(limitMs_)) {
        if (answeredOnce_) {
            lost_ = true;
            return false;
        }
        // A server that was never answered stops being pinged and is judged only by the kernel
        // check below. A later Answered turns pinging back on.
        pinging_ = false;  // a server that answers no ping
    }
    if (!usable_ || now - periodStart_ < std::chrono::milliseconds(periodMs_)) {
        return true;
    }
    uint64_t acked = 0;
    bool pending = false;
    if (!Sample(fd, &acked, &pending)) {
        // A failed sample leaves periodStart_ where it was.
        return true;
    }
    // Two periods in a row with nothing acknowledged while data waits mean a lost server. With
    // 1000 ms periods, stalls seen at 1 s and at 2 s end the stream at 2 s. Any progress, or an
    // empty queue, resets the count.
    stalledPeriods_ = acked == acked_ && pending ? stalledPeriods_ + 1 : 0;
    acked_ = acked;
    periodStart_ = now;
    lost_ = stalledPeriods_ >= 2;
    return !lost_;
}

SendProgress::Clock::time_point SendProgress::NextCheck() const {
    Clock::time_point next = periodStart_ + std::chrono::milliseconds(periodMs_);
    if (pinging_) {
        next = std::min(next, outstanding_ ? pingSince_ + std::chrono::milliseconds(limitMs_)
                                           : lastPing_ + std::chrono::milliseconds(kPingIntervalMs));
    }
    return next;
}
