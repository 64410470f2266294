/*
 * Provides loopback TCP endpoints for testing an HTTP client against faults. BlackholePort holds a
 * listening port whose queue is already full, so connects to it stall. RawTcpServer accepts
 * connections on a thread, one at a time, and answers each with fixed bytes, optionally followed
 * by other bytes repeated until the peer or Stop ends it. Stop, which the destructor also runs,
 * wakes the thread through a pipe, joins it and closes its descriptors.
 */
#include "SocketFaults.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {
namespace {

// A TCP socket bound to 127.0.0.1 on a free port; -1 on failure.
int BindLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

std::string LoopbackUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

BlackholePort::BlackholePort() {
    listenFd_ = BindLoopback(&port_);
    // If binding or listening fails, the constructor returns early and no filler connection is
    // made.
    if (listenFd_ < 0 || ::listen(listenFd_, 0) != 0) return;
    // One connection fills the queue of a zero backlog; later SYNs are dropped and their connects hang.
    fillFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (fillFd_ >= 0) ::connect(fillFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

BlackholePort::~BlackholePort() {
    if (fillFd_ >= 0) ::close(fillFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string BlackholePort::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

RawTcpServer::RawTcpServer(std::string answer, std::string repeated)
    : answer_(std::move(answer)), repeated_(std::move(repeated)) {}

RawTcpServer::~RawTcpServer() {
    Stop();
}

bool RawTcpServer::Start() {
    // A server that is already running is left as it is.
    if (thread_.joinable()) return true;
    listenFd_ = BindLoopback(&port_);
    // The pipe lets Stop wake the server thread out of poll.
    if (listenFd_ < 0 || ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void RawTcpServer::Stop() {
    if (thread_.joinable()) {
        char c = 1;
        // The byte makes the pipe readable, which ends Serve and any Send in progress.
        [[maybe_unused]] ssize_t n = ::write(wakeFd_[1], &c, 1);
        thread_.join();
    }
    // Descriptors are closed only after the join and set to -1, so a second Stop does nothing.
    for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::string RawTcpServer::Url(const std::string& path) const {
    return LoopbackUrl(port_, path);
}

void RawTcpServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is retried.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Connections are served one after another, so a client receiving a repeated answer holds
        // the server until a send fails or Stop is called.
        Handle(fd);
        ::close(fd);
    }
}

void RawTcpServer::Handle(int fd) {
    std::string head;
    char buf[4096];
    // The request head is read but not parsed, up to the blank line, 64 KiB, 2 s without data, or
    // the peer's close.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    // Non-empty repeated bytes follow the answer without end, until a send fails or Stop is
    // called.
    if (Send(fd, answer_) && !repeated_.empty()) {
        while (Send(fd, repeated_)) {}
    }
    ::shutdown(fd, SHUT_RDWR);
}

bool RawTcpServer::Send(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Waiting on the pipe as well lets Stop interrupt a send to a client that has stopped
        // reading.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps
        // the send from blocking beyond what poll reported.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full buffer or an interrupted call goes back to poll.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace testenv
