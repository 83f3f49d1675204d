/*
 * Wraps the system's IPv4 socket calls so that callers see plain integers, host byte order and
 * Windows error numbers. Failing socket calls pass through Fail or FailErrno, which translate the
 * errno and store it for the calling thread, while the resolver stores its own codes directly.
 * Addresses and ports are swapped to network order only at the system call. Waiting is done with
 * poll, and the receive calls pass MSG_DONTWAIT, so they return at once even on a blocking handle.
 */
#include "platform/platform_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct PlatformSocketState {
  int32_t lastError = 0;
};

// One state per thread, so a failure on one thread never overwrites the error another is about to
// read. A success leaves the old value in place, so read it only after a failed call.
PlatformSocketState& State() {
  thread_local PlatformSocketState state;
  return state;
}

struct ErrnoMapping {
  int err;
  int32_t windows;
};

// Several errno values may share one Windows number: EPERM joins EACCES, and EPIPE reads as a
// connection reset. EWOULDBLOCK needs no row because on Linux it equals EAGAIN.
constexpr ErrnoMapping kErrnoTable[] = {
    {EINTR, SOCKERR_EINTR},
    {EBADF, SOCKERR_EBADF},
    {EACCES, SOCKERR_EACCES},
    {EPERM, SOCKERR_EACCES},
    {EFAULT, SOCKERR_EFAULT},
    {EINVAL, SOCKERR_EINVAL},
    {EMFILE, SOCKERR_EMFILE},
    {ENFILE, SOCKERR_EMFILE},
    {EAGAIN, SOCKERR_EWOULDBLOCK},
    {EINPROGRESS, SOCKERR_EINPROGRESS},
    {EALREADY, SOCKERR_EALREADY},
    {ENOTSOCK, SOCKERR_ENOTSOCK},
    {EDESTADDRREQ, SOCKERR_EDESTADDRREQ},
    {EMSGSIZE, SOCKERR_EMSGSIZE},
    {EPROTOTYPE, SOCKERR_EPROTOTYPE},
    {ENOPROTOOPT, SOCKERR_ENOPROTOOPT},
    {EPROTONOSUPPORT, SOCKERR_EPROTONOSUPPORT},
    {EOPNOTSUPP, SOCKERR_EOPNOTSUPP},
    {EADDRINUSE, SOCKERR_EADDRINUSE},
    {EADDRNOTAVAIL, SOCKERR_EADDRNOTAVAIL},
    {ENETDOWN, SOCKERR_ENETDOWN},
    {ENETUNREACH, SOCKERR_ENETUNREACH},
    {ECONNABORTED, SOCKERR_ECONNABORTED},
    {ECONNRESET, SOCKERR_ECONNRESET},
    {EPIPE, SOCKERR_ECONNRESET},
    {ENOBUFS, SOCKERR_ENOBUFS},
    {ENOMEM, SOCKERR_ENOBUFS},
    {EISCONN, SOCKERR_EISCONN},
    {ENOTCONN, SOCKERR_ENOTCONN},
    {ETIMEDOUT, SOCKERR_ETIMEDOUT},
    {ECONNREFUSED, SOCKERR_ECONNREFUSED},
    {EHOSTUNREACH, SOCKERR_EHOSTUNREACH},
};

// Returns -1 so that a caller can record the error and leave in one statement.
int32_t Fail(int err) {
  State().lastError = Platform_SocketMapErrno(err);
  return -1;
}

// Use it directly after the failed call, since another library call in between may change errno.
int32_t FailErrno() { return Fail(errno); }

// Takes the address in host order. The port is narrowed to 16 bits here, so callers check it with
// ValidPort first; 65536 would otherwise become 0.
sockaddr_in MakeAddress(uint32_t address, int32_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

bool ValidPort(int32_t port) { return port >= 0 && port <= 65535; }

int32_t SetIntOption(PlatformSocket s, int level, int name, int value) {
  if (setsockopt(s, level, name, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

int32_t SetTimeval(PlatformSocket s, int name, int32_t milliseconds) {
  // A zero timeval means no timeout to the socket, so 0 and negative values both let the call wait
  // without limit.
  if (milliseconds < 0) milliseconds = 0;
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 µs; tv_usec has to stay below one million.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  if (setsockopt(s, SOL_SOCKET, name, &tv, sizeof tv) != 0) return FailErrno();
  return 0;
}

// Waits for one handle to become ready for `events`; true when it did within the time.
bool WaitFor(PlatformSocket s, short events, int32_t timeoutMs) {
  pollfd p{s, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    // A signal that interrupts poll is no answer about the handle, so the wait goes round again.
    if (errno != EINTR) return false;
  }
}

// Resolver codes are a number space of their own, apart from errno, and must not go through
// Platform_SocketMapErrno. The guarded cases exist only where the C library defines them.
int32_t MapResolverError(int code) {
  switch (code) {
    case EAI_NONAME: return SOCKERR_HOST_NOT_FOUND;
    case EAI_AGAIN: return SOCKERR_TRY_AGAIN;
    case EAI_FAIL: return SOCKERR_NO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return SOCKERR_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return SOCKERR_NO_DATA;
#endif
    default: return SOCKERR_NO_RECOVERY;
  }
}

}  // namespace

int32_t Platform_SocketLastError() { return State().lastError; }

int32_t Platform_SocketMapErrno(int err) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.windows;
  }
  // An errno outside the table is still reported distinctly: 71 becomes 10071. Zero stays zero,
  // meaning no error.
  return err == 0 ? 0 : 10000 + err;
}

PlatformSocket Platform_SocketOpen(bool udp) {
  int s = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, udp ? IPPROTO_UDP : 0);
  if (s < 0) {
    FailErrno();
    return kNoSocket;
  }
  return s;
}

int32_t Platform_SocketClose(PlatformSocket s) {
  if (s == kNoSocket) return -1;
  // The result is ignored because a handle that was never connected refuses shutdown, which is no
  // reason to fail the close.
  shutdown(s, SHUT_RDWR);
  // Linux has already released the descriptor when close reports EINTR. Closing again could hit a
  // handle another thread has just opened, so it counts as done.
  if (close(s) != 0 && errno != EINTR) return FailErrno();
  return 0;
}

int32_t Platform_SocketSetNoDelay(PlatformSocket s, bool on) {
  return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int32_t Platform_SocketSetLingerOff(PlatformSocket s) {
  // Zeroed means lingering is off: close returns at once and the system still tries to deliver
  // queued data.
  linger l{};
  if (setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return FailErrno();
  return 0;
}

int32_t Platform_SocketSetNonBlocking(PlatformSocket s, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return FailErrno();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(s, F_SETFL, flags) != 0) return FailErrno();
  return 0;
}

int32_t Platform_SocketSetReceiveTimeout(PlatformSocket s, int32_t milliseconds) {
  return SetTimeval(s, SO_RCVTIMEO, milliseconds);
}

int32_t Platform_SocketSetSendTimeout(PlatformSocket s, int32_t milliseconds) {
  return SetTimeval(s, SO_SNDTIMEO, milliseconds);
}

int32_t Platform_SocketSetBroadcast(PlatformSocket s) { return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, 1); }

int32_t Platform_SocketSetReuseAddress(PlatformSocket s) {
  return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
}

int32_t Platform_SocketBindAny(PlatformSocket s, int32_t port) {
  if (!ValidPort(port)) return Fail(EINVAL);
  sockaddr_in sa = MakeAddress(INADDR_ANY, port);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
  return 0;
}

int32_t Platform_SocketBindLoopback(PlatformSocket s, int32_t port) {
  if (!ValidPort(port)) return Fail(EINVAL);
  sockaddr_in sa = MakeAddress(INADDR_LOOPBACK, port);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
  return 0;
}

int32_t Platform_SocketListen(PlatformSocket s, int32_t backlog) {
  if (listen(s, backlog) != 0) return FailErrno();
  return 0;
}

int32_t Platform_SocketLocalPort(PlatformSocket s) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  if (s == kNoSocket || getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
  // After a bind to port 0 this is how the port the system picked is learned.
  return ntohs(sa.sin_port);
}

PlatformSocket Platform_SocketAccept(PlatformSocket s, uint32_t* peer) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  int r;
  do {
    // The flags are applied as the handle is created, leaving no moment in which a child process
    // could inherit it.
    r = accept4(s, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    FailErrno();
    return kNoSocket;
  }
  if (peer) *peer = ntohl(sa.sin_addr.s_addr);
  return r;
}

// Starts the connection in non-blocking mode, waits for the handle to become writable, then asks
// the socket how it went. The original mode is not remembered: the handle ends up blocking
// whatever it was before.
int32_t Platform_SocketConnect(PlatformSocket s, uint32_t address, int32_t port, int32_t timeoutMs) {
  if (!ValidPort(port)) return Fail(EINVAL);
  if (Platform_SocketSetNonBlocking(s, true) != 0) return -1;
  sockaddr_in sa = MakeAddress(address, port);
  int32_t result = 0;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Both values mean the attempt carries on in the background; after EINTR it must be waited
    // for, not started again.
    if (errno != EINPROGRESS && errno != EINTR) {
      result = FailErrno();
    } else if (!WaitFor(s, POLLOUT, timeoutMs)) {
      result = Fail(ETIMEDOUT);
    } else {
      int err = 0;
      socklen_t length = sizeof err;
      // Writable only says the attempt has finished. SO_ERROR tells a refused connection from a
      // made one.
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        result = FailErrno();
      } else if (err != 0) {
        result = Fail(err);
      }
    }
  }
  // Restoring the mode could itself fail and record an error, which would hide the reason the
  // connect failed.
  int32_t saved = State().lastError;
  Platform_SocketSetNonBlocking(s, false);
  State().lastError = saved;
  return result;
}

int64_t Platform_SocketSend(PlatformSocket s, const void* bytes, size_t count, int32_t waitMs) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  while (sent < count) {
    // send may take only part of the bytes, so each round continues from the first unsent one.
    ssize_t r = send(s, p + sent, count - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // A full queue is worth another try only if the handle became writable within the wait.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(s, POLLOUT, waitMs)) continue;
    FailErrno();
    break;
  }
  // A partial send counts as a result: if 600 of 1000 bytes went out before the failure, 600 is
  // returned and the error is kept for Platform_SocketLastError. Compare the result with count to
  // detect it.
  if (sent == 0 && count > 0) return -1;
  return static_cast<int64_t>(sent);
}

int64_t Platform_SocketSendNow(PlatformSocket s, const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  while (sent < count) {
    ssize_t r = send(s, p + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // A full queue is no failure, so the count so far is returned and no error is recorded. The
    // caller keeps the rest.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Unlike Platform_SocketSend, a failure gives -1 even when earlier rounds sent some bytes.
    return FailErrno();
  }
  return static_cast<int64_t>(sent);
}

int64_t Platform_SocketSendTo(PlatformSocket s, uint32_t address, int32_t port, const void* bytes,
                              size_t count) {
  if (!ValidPort(port)) return Fail(EINVAL);
  sockaddr_in sa = MakeAddress(address, port);
  ssize_t r;
  do {
    r = sendto(s, bytes, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return FailErrno();
  return r;
}

int64_t Platform_SocketReceive(PlatformSocket s, void* bytes, size_t capacity) {
  ssize_t r;
  do {
    r = recv(s, bytes, capacity, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // Nothing waiting is an ordinary outcome with its own result, and the stored error stays
    // untouched.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketWouldBlock;
    return FailErrno();
  }
  return r;
}

int64_t Platform_SocketReceiveFrom(PlatformSocket s, void* bytes, size_t capacity, uint32_t* from) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  ssize_t r;
  do {
    r = recvfrom(s, bytes, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &length);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketWouldBlock;
    return FailErrno();
  }
  if (from) *from = ntohl(sa.sin_addr.s_addr);
  return r;
}

int32_t Platform_SocketPollReadable(const PlatformSocket* handles, bool* readable, size_t count,
                                    int32_t timeoutMs) {
  std::vector<pollfd> fds(count);
  // poll skips negative descriptors, so kNoSocket entries may stay in the list and indexes keep
  // matching the caller's.
  for (size_t i = 0; i < count; ++i) fds[i] = pollfd{handles[i], POLLIN, 0};
  int r;
  do {
    r = poll(fds.data(), fds.size(), timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return FailErrno();
  int32_t ready = 0;
  for (size_t i = 0; i < count; ++i) {
    // Hang-ups and errors count as readable so that the caller goes on to read and finds out about
    // them.
    readable[i] = handles[i] != kNoSocket && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (readable[i]) ++ready;
  }
  return ready;
}

bool Platform_ParseDottedIPv4(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *address = ntohl(a.s_addr);
  return true;
}

int32_t Platform_ResolveIPv4(const char* host, uint32_t* address) {
  // Resolver failures return the positive error number itself, not -1, so callers test for
  // non-zero.
  if (host == nullptr || host[0] == '\0') return State().lastError = SOCKERR_HOST_NOT_FOUND;
  // Dotted text is settled here without asking the resolver, which may block.
  if (Platform_ParseDottedIPv4(host, address)) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  int r = getaddrinfo(host, nullptr, &hints, &answer);
  if (r != 0) return State().lastError = MapResolverError(r);
  int32_t result = SOCKERR_NO_DATA;
  for (addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *address = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      result = 0;
      break;
    }
  }
  freeaddrinfo(answer);
  if (result != 0) State().lastError = result;
  return result;
}

uint64_t Platform_SocketRealMilliseconds() {
  timespec ts{};
  // The monotonic clock does not jump when the date is set; only differences between two readings
  // mean anything.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000000ull;
}
