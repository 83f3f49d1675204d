/*
 * Reads the locale from the environment, the kernel version from uname and the network state from
 * the interface list. Every call asks afresh and keeps nothing.
 */
#include "platform/system_info.h"

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace platform {

std::string System_LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return std::string();
}

bool System_KernelVersion(int* major, int* minor) {
  struct utsname u {};
  if (uname(&u) != 0) return false;
  char* end = nullptr;
  long ma = std::strtol(u.release, &end, 10);
  // No leading digits means no version, and the outputs stay unwritten.
  if (end == u.release) return false;
  long mi = 0;
  // Parsing stops at the first non-digit: "6.8.0-45-generic" gives 6 and 8, and a release without
  // a dot gets minor 0.
  if (*end == '.') mi = std::strtol(end + 1, nullptr, 10);
  *major = static_cast<int>(ma);
  *minor = static_cast<int>(mi);
  return true;
}

bool System_NetworkConnected() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (struct ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
    // An interface without an address is listed with a null pointer.
    if (a->ifa_addr == nullptr) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = a->ifa_flags;
    connected = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return connected;
}

}  // namespace platform
