// A loopback port for a process test's own server.
#pragma once

#include "platform/platform_socket.h"

namespace qvtest {

// A TCP (or UDP) port that was free a moment ago.
inline int FreePort(bool udp = false) {
  PlatformSocket s = Platform_SocketOpen(udp);
  Platform_SocketBindAny(s, 0);
  const int port = Platform_SocketLocalPort(s);
  Platform_SocketClose(s);
  return port;
}

}  // namespace qvtest
