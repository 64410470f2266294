// Decides whether a publishing server still reads what it is sent. A reading server answers ping requests;
// one that stopped reading cannot, however slowly the stream runs (its kernel keeps acknowledging into the
// receive buffer for minutes at a low bitrate). One ping is out at a time, a second after the last was
// answered; one unanswered for the limit is a lost server. A server that never answered one (not even the
// one sent with the connection) is not pinged further and is judged by its kernel alone, as every server
// also is: nothing acknowledged in two periods while data waits (a zero window) is a lost server.
//
// Threads: one thread at a time (the publisher's progress watch; Start before it runs).
#pragma once

#include <thread>  // std::chrono (<chrono> itself does not build with the GBK execution charset)
#include <cstdint>

class SendProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPingIntervalMs = 1000;

    // firstPing: when the connection's ping was sent; answered: it was answered already.
    void Start(int fd, int periodMs, int limitMs, Clock::time_point firstPing, bool answered);
    // A ping should go out now (a new one, or one that could not be sent yet).
    bool PingDue(Clock::time_point now) const;
    // A ping was wanted now; sent: it went out (else it is due again, its time counting from the first want).
    void Ping(Clock::time_point now, bool sent);
    // The server's ping response.
    void Answered();
    // False once the server is judged lost (stays false). fd: the socket, sampled once a period.
    bool Healthy(int fd, Clock::time_point now);
    // The latest time Healthy or PingDue next has something to decide.
    Clock::time_point NextCheck() const;

private:
    bool Sample(int fd, uint64_t* acked, bool* pending);

    int periodMs_ = 1000;
    int limitMs_ = 4000;
    // Pings.
    bool pinging_ = false;  // the server answers pings (or may: none unanswered past the limit yet)
    bool answeredOnce_ = false;
    bool outstanding_ = false;       // a ping wanted and not answered
    bool unsent_ = false;            // ... and not sent yet (a send was in the way)
    Clock::time_point pingSince_{};  // when the outstanding ping was first wanted
    Clock::time_point lastPing_{};   // when the last ping was wanted
    // The kernel's view.
    Clock::time_point periodStart_{};
    uint64_t acked_ = 0;
    int stalledPeriods_ = 0;
    bool usable_ = false;
    bool lost_ = false;
};
