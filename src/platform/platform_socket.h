// IPv4 TCP and UDP sockets: the only code that talks to the operating system's sockets. Failed
// calls return -1 (or a named negative result) and leave their error, as the Windows socket
// error number the network logs use, in Platform_SocketLastError(). Addresses are IPv4 in host
// byte order (a.b.c.d is a << 24 | b << 16 | c << 8 | d).
#pragma once

#include <cstddef>
#include <cstdint>

using PlatformSocket = int32_t;
constexpr PlatformSocket kNoSocket = -1;

// Windows socket error numbers (errno and resolver codes are mapped onto them).
enum SocketError : int32_t {
  SOCKERR_EINTR = 10004,
  SOCKERR_EBADF = 10009,
  SOCKERR_EACCES = 10013,
  SOCKERR_EFAULT = 10014,
  SOCKERR_EINVAL = 10022,
  SOCKERR_EMFILE = 10024,
  SOCKERR_EWOULDBLOCK = 10035,
  SOCKERR_EINPROGRESS = 10036,
  SOCKERR_EALREADY = 10037,
  SOCKERR_ENOTSOCK = 10038,
  SOCKERR_EDESTADDRREQ = 10039,
  SOCKERR_EMSGSIZE = 10040,
  SOCKERR_EPROTOTYPE = 10041,
  SOCKERR_ENOPROTOOPT = 10042,
  SOCKERR_EPROTONOSUPPORT = 10043,
  SOCKERR_EOPNOTSUPP = 10045,
  SOCKERR_EADDRINUSE = 10048,
  SOCKERR_EADDRNOTAVAIL = 10049,
  SOCKERR_ENETDOWN = 10050,
  SOCKERR_ENETUNREACH = 10051,
  SOCKERR_ECONNABORTED = 10053,
  SOCKERR_ECONNRESET = 10054,
  SOCKERR_ENOBUFS = 10055,
  SOCKERR_EISCONN = 10056,
  SOCKERR_ENOTCONN = 10057,
  SOCKERR_ETIMEDOUT = 10060,
  SOCKERR_ECONNREFUSED = 10061,
  SOCKERR_EHOSTUNREACH = 10065,
  SOCKERR_SERVICE_NOT_FOUND = 10108,
  // Name resolution.
  SOCKERR_HOST_NOT_FOUND = 11001,
  SOCKERR_TRY_AGAIN = 11002,
  SOCKERR_NO_RECOVERY = 11003,
  SOCKERR_NO_DATA = 11004,
};

// Results of the non-blocking reads besides a count.
constexpr int64_t kSocketWouldBlock = -2;  // nothing waits now

// The error of this thread's last failed socket call (0 before any).
int32_t Platform_SocketLastError();
// The Windows number for an errno value.
int32_t Platform_SocketMapErrno(int err);

// A new blocking handle, close-on-exec; kNoSocket on failure.
PlatformSocket Platform_SocketOpen(bool udp);
// Shuts both directions down and closes; -1 for kNoSocket.
int32_t Platform_SocketClose(PlatformSocket s);

// Options; each returns 0 or -1.
int32_t Platform_SocketSetNoDelay(PlatformSocket s, bool on);
int32_t Platform_SocketSetLingerOff(PlatformSocket s);  // SO_LINGER {0, 0}
int32_t Platform_SocketSetNonBlocking(PlatformSocket s, bool on);
int32_t Platform_SocketSetReceiveTimeout(PlatformSocket s, int32_t milliseconds);
int32_t Platform_SocketSetSendTimeout(PlatformSocket s, int32_t milliseconds);
int32_t Platform_SocketSetBroadcast(PlatformSocket s);
int32_t Platform_SocketSetReuseAddress(PlatformSocket s);

// Binds to every local address at the port (0: any free port); a port outside 0..65535 fails.
int32_t Platform_SocketBindAny(PlatformSocket s, int32_t port);
// Binds to 127.0.0.1 only (services that must not be reachable from the network).
int32_t Platform_SocketBindLoopback(PlatformSocket s, int32_t port);
int32_t Platform_SocketListen(PlatformSocket s, int32_t backlog);
// The port the handle is bound to (0 when unbound or on failure).
int32_t Platform_SocketLocalPort(PlatformSocket s);
// Takes one pending connection as a non-blocking, close-on-exec handle; kNoSocket when none or
// on failure. The peer's address goes to *peer.
PlatformSocket Platform_SocketAccept(PlatformSocket s, uint32_t* peer);
// Connects, waiting at most timeoutMs; the handle is left blocking. 0 or -1 (a wait that ran
// out fails with SOCKERR_ETIMEDOUT).
int32_t Platform_SocketConnect(PlatformSocket s, uint32_t address, int32_t port, int32_t timeoutMs);

// Sends every byte (never raising SIGPIPE). On a non-blocking handle a full send queue is waited
// for at most waitMs at a time. The count sent, or -1 when nothing went out.
int64_t Platform_SocketSend(PlatformSocket s, const void* bytes, size_t count, int32_t waitMs);
// Sends what the handle takes now, never waiting: the count sent (0 when its queue is full), or
// -1 on a failure of the connection.
int64_t Platform_SocketSendNow(PlatformSocket s, const void* bytes, size_t count);
// One datagram; the count sent or -1.
int64_t Platform_SocketSendTo(PlatformSocket s, uint32_t address, int32_t port, const void* bytes,
                              size_t count);
// Reads what waits without blocking: a count, 0 when the peer closed (TCP) or for an empty
// datagram (UDP), kSocketWouldBlock when nothing waits, -1 on error.
int64_t Platform_SocketReceive(PlatformSocket s, void* bytes, size_t capacity);
// One datagram without blocking, as Receive; the sender's address goes to *from.
int64_t Platform_SocketReceiveFrom(PlatformSocket s, void* bytes, size_t capacity, uint32_t* from);

// Which handles are readable (or closed, or in error) within timeoutMs (0: just look). Fills
// readable[i]; returns how many are, or -1.
int32_t Platform_SocketPollReadable(const PlatformSocket* handles, bool* readable, size_t count,
                                    int32_t timeoutMs);

// Name resolution: a dotted IPv4 text, else the first IPv4 answer of the resolver. 0, or the
// resolver's error as a positive Windows number (SOCKERR_HOST_NOT_FOUND ...).
int32_t Platform_ResolveIPv4(const char* host, uint32_t* address);
// A dotted IPv4 text only ("a.b.c.d"); false for anything else.
bool Platform_ParseDottedIPv4(const char* text, uint32_t* address);

// A real monotonic clock in milliseconds, for the network's connect waits, which wait on a peer
// and so on real time even under the virtual clock.
uint64_t Platform_SocketRealMilliseconds();
