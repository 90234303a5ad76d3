/*
 * Works out Linux reachability flags from the machine's interface addresses and watches for
 * network changes. currentInterfaces() first dumps the addresses over a netlink route socket and
 * falls back to getifaddrs when that dump fails. flagsFor() then classifies a target against that
 * list and the configured mobile-data interface names. The process-wide provider lives in a
 * mutex-guarded slot, built lazily by shared() and replaceable through setShared(). watchChanges()
 * binds a netlink socket to link, address and route groups and wraps it in a run-loop source that
 * drains it and then calls back.
 */
#include "kit/http/LinuxReachabilityProvider.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Mutex.h"

namespace kavro {

namespace {

// A function-local static, so the mutex exists on first use whatever order statics are initialised
// in.
platform::Mutex& sharedMutex() {
  static platform::Mutex mutex;
  return mutex;
}

// Callers must hold sharedMutex(). shared() and setShared() take it before touching the slot.
std::shared_ptr<ReachabilityFlagsProvider>& sharedSlot() REQUIRES(sharedMutex()) {
  static std::shared_ptr<ReachabilityFlagsProvider> slot;
  return slot;
}

std::uint32_t hostOrder(in_addr a) { return ntohl(a.s_addr); }

bool isLinkLocal(std::uint32_t a) { return (a & 0xFFFF0000u) == 0xA9FE0000u; }  // 169.254/16
bool isLoopback(std::uint32_t a) { return (a & 0xFF000000u) == 0x7F000000u; }   // 127/8

// An interface counts only if it is up, running, not loopback, and carries an IPv4 or IPv6
// address.
bool isUsable(const LinuxReachabilityProvider::InterfaceAddress& i) {
  return (i.flags & IFF_UP) && (i.flags & IFF_RUNNING) && !(i.flags & IFF_LOOPBACK) &&
         (i.family == AF_INET || i.family == AF_INET6);
}

bool isRoutable(const LinuxReachabilityProvider::InterfaceAddress& i) {
  if (i.family == AF_INET) {
    std::uint32_t a = hostOrder(i.address);
    return a != 0 && !isLinkLocal(a) && !isLoopback(a);
  }
  const in6_addr& a = i.address6;
  bool linkLocal = a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;
  return !linkLocal && !IN6_IS_ADDR_UNSPECIFIED(&a) && !IN6_IS_ADDR_LOOPBACK(&a);
}

// A netlink route socket on a run loop: readable means the links, addresses or routes changed.
class NetlinkChangeSource : public ReachabilityChangeSource {
 public:
  NetlinkChangeSource(platform::RunLoop& loop, int fd, std::function<void()> onChange)
      : loop_(loop), fd_(fd), onChange_(std::move(onChange)) {
    // Readability on the socket triggers drain(), which empties it and reports once.
    source_ = loop_.addFdSource(fd_, platform::RunLoop::Readable, [this](unsigned) { drain(); });
    // Route changes come when they come: a wait on virtual time does not hold for them.
    loop_.setFdSourcePassive(source_, true);
  }
  ~NetlinkChangeSource() override {
    loop_.removeFdSource(source_);
    ::close(fd_);
  }

 private:
  // Reads and discards until recv stops returning data. With MSG_DONTWAIT an empty socket ends the
  // loop with an error rather than blocking. The message contents are not needed; only the fact
  // that something changed is.
  void drain() {
    char buffer[8192];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      // ENOBUFS: the kernel dropped messages; the configuration changed all the same.
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    // The callback may destroy this source; nothing of it is touched afterwards.
    auto onChange = onChange_;
    onChange();
  }

  platform::RunLoop& loop_;
  int fd_;
  std::function<void()> onChange_;
  platform::RunLoop::SourceId source_ = 0;
};

}  // namespace

// Builds a LinuxReachabilityProvider on first use, and again after setShared(nullptr) has emptied
// the slot.
std::shared_ptr<ReachabilityFlagsProvider> ReachabilityFlagsProvider::shared() {
  platform::MutexLock lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<LinuxReachabilityProvider>();
  return slot;
}

// Holders of the previous provider keep their own reference. Only later calls to shared() see the
// new one.
void ReachabilityFlagsProvider::setShared(std::shared_ptr<ReachabilityFlagsProvider> provider) {
  platform::MutexLock lock(sharedMutex());
  sharedSlot() = std::move(provider);
}

// The names are guarded by mutex_. flagsForTarget() works on a copy taken through
// mobileDataInterfaces().
void LinuxReachabilityProvider::setMobileDataInterfaces(std::vector<std::string> names) {
  platform::MutexLock lock(mutex_);
  mobile_ = std::move(names);
}

std::vector<std::string> LinuxReachabilityProvider::mobileDataInterfaces() const {
  platform::MutexLock lock(mutex_);
  return mobile_;
}

namespace {

// Returns nullopt only when getifaddrs itself fails. Entries with no address or name, and families
// other than IPv4 and IPv6, are skipped. IPv6 entries carry no netmask. The list is freed after
// its fields are copied out.
std::optional<std::vector<LinuxReachabilityProvider::InterfaceAddress>> interfacesFromGetifaddrs() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<LinuxReachabilityProvider::InterfaceAddress> out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_name) continue;
    LinuxReachabilityProvider::InterfaceAddress a;
    a.name = i->ifa_name;
    a.flags = i->ifa_flags;
    a.family = i->ifa_addr->sa_family;
    if (a.family == AF_INET) {
      a.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
      if (i->ifa_netmask) a.netmask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr;
    } else if (a.family == AF_INET6) {
      a.address6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

// The addresses alone, from one dump on a fresh route socket; the interfaces' names and flags are
// asked of the same socket (two ioctls per interface), which is much less than the link dump
// getifaddrs adds with every interface's statistics.
std::optional<std::vector<LinuxReachabilityProvider::InterfaceAddress>>
LinuxReachabilityProvider::interfacesFromRouteSocket() {
  using Provider = LinuxReachabilityProvider;
  // The socket stays blocking, but each recvmsg below passes MSG_DONTWAIT. The same socket also
  // serves as the ioctl handle.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  // The sequence number marks this dump's messages; readAddressDump skips any message with another
  // number.
  constexpr std::uint32_t seq = 1;
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  // AF_UNSPEC asks for the addresses of both families in one dump.
  request.message.ifa_family = AF_UNSPEC;
  std::vector<Provider::DumpedAddress> dumped;
  // Starts as Failed, so a send that fails or comes up short leaves the result as nullopt.
  Provider::DumpPart part = Provider::DumpPart::Failed;
  if (::send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    // The kernel fills a dump's buffers to at most 32 KB. On the stack, not kept per thread: every
    // thread started would clear its own copy, though few ever ask.
    alignas(nlmsghdr) char buffer[32768];
    // Each pass reads one buffer and continues while readAddressDump says more is to come. It ends
    // on End or Failed.
    for (part = Provider::DumpPart::More; part == Provider::DumpPart::More;) {
      iovec io{buffer, sizeof buffer};
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      // The kernel queues each part of a dump before the call that asks for it returns: an empty
      // socket means no answer is coming.
      const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      // No data, an error other than EINTR, or a truncated message fails the whole dump. A
      // truncated read would have lost addresses.
      if (n <= 0 || (message.msg_flags & MSG_TRUNC)) {
        part = Provider::DumpPart::Failed;
        break;
      }
      part = Provider::readAddressDump(buffer, static_cast<std::size_t>(n), seq, dumped);
    }
  }
  std::vector<Provider::InterfaceAddress> out;
  // Only a dump read through to its end is used. A partial one is discarded in favour of the
  // fallback.
  if (part == Provider::DumpPart::End) {
    // An interface gone between the dump and its ioctls takes its addresses with it.
    struct Interface {
      int index;
      bool known;
      std::string name;
      unsigned flags;
    };
    std::vector<Interface> interfaces;
    // Each distinct interface index is looked up once. For example, three addresses on index 2
    // cost a single pair of ioctls, and the other two reuse the cached entry.
    for (auto& [index, address] : dumped) {
      auto it = std::find_if(interfaces.begin(), interfaces.end(),
                             [index = index](const Interface& i) { return i.index == index; });
      if (it == interfaces.end()) {
        Interface i{index, false, {}, 0};
        ifreq r{};
        r.ifr_ifindex = index;
        // SIOCGIFNAME fills ifr_name from the index, and SIOCGIFFLAGS then reads that name's flags
        // into the same ifreq. Both must succeed, or the interface is marked unknown and its
        // addresses are skipped.
        if (::ioctl(fd, SIOCGIFNAME, &r) == 0 && ::ioctl(fd, SIOCGIFFLAGS, &r) == 0) {
          i.known = true;
          i.name.assign(r.ifr_name, ::strnlen(r.ifr_name, sizeof r.ifr_name));
          // ifr_flags is a short. Going through unsigned short stops a set high bit from
          // sign-extending into the unsigned field.
          i.flags = static_cast<unsigned short>(r.ifr_flags);
        }
        it = interfaces.insert(interfaces.end(), std::move(i));
      }
      if (!it->known) continue;
      // A label taken from the dump's IFA_LABEL attribute is kept. Otherwise the interface's name
      // is used.
      if (address.name.empty()) address.name = it->name;
      address.flags = it->flags;
      out.push_back(std::move(address));
    }
  }
  ::close(fd);
  // Any failure returns nullopt, so currentInterfaces() falls back to getifaddrs.
  if (part != Provider::DumpPart::End) return std::nullopt;
  return out;
}

namespace {

// The header of a netlink message lies whole within what is left (as NLMSG_OK, whose comparison of
// the unsigned length with the signed rest some compilers refuse).
bool messageFits(const nlmsghdr* h, int left) {
  // Needs room for a full header, a declared length at least that of the header, and no more than
  // what is left in the buffer.
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(left);
}

}  // namespace

LinuxReachabilityProvider::DumpPart LinuxReachabilityProvider::readAddressDump(
    const void* data, std::size_t size, std::uint32_t seq, std::vector<DumpedAddress>& out) {
  // left is an int, as the NLMSG macros use. A size above INT32_MAX could not be held, so it fails
  // outright.
  if (size > static_cast<std::size_t>(INT32_MAX)) return DumpPart::Failed;
  int left = static_cast<int>(size);
  // NLMSG_NEXT steps past the aligned length of each message and reduces left, so the loop stops
  // at the buffer's end or at a malformed header.
  for (auto* h = static_cast<const nlmsghdr*>(data); messageFits(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != seq) continue;  // not this dump's
    if (h->nlmsg_type == NLMSG_DONE) return DumpPart::End;
    if (h->nlmsg_type == NLMSG_ERROR) return DumpPart::Failed;
    // Only address messages long enough to hold a whole ifaddrmsg are read. Other types and short
    // messages are skipped.
    if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
    const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (m->ifa_family != AF_INET && m->ifa_family != AF_INET6) continue;
    // Reaching MaxAddresses fails the dump rather than returning a partial list, which sends the
    // caller to the fallback.
    if (out.size() >= MaxAddresses) return DumpPart::Failed;
    DumpedAddress d;
    d.index = static_cast<int>(m->ifa_index);
    d.address.family = m->ifa_family;
    const std::size_t length = m->ifa_family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
    // The local address when there is one (a point-to-point link's IFA_ADDRESS is its peer).
    const void* local = nullptr;
    const void* address = nullptr;
    // IFA_PAYLOAD is the byte count of the attributes that follow the ifaddrmsg. RTA_OK and
    // RTA_NEXT keep each attribute within it.
    int attributes = static_cast<int>(IFA_PAYLOAD(h));
    for (auto* a = IFA_RTA(m); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
      const std::size_t payload = RTA_PAYLOAD(a);
      // Checking payload >= length means the memcpy below reads only bytes inside the attribute.
      if (a->rta_type == IFA_LOCAL && payload >= length) local = RTA_DATA(a);
      if (a->rta_type == IFA_ADDRESS && payload >= length) address = RTA_DATA(a);
      if (a->rta_type == IFA_LABEL && payload > 0)
        d.address.name.assign(
            static_cast<const char*>(RTA_DATA(a)),
            ::strnlen(static_cast<const char*>(RTA_DATA(a)), std::min<std::size_t>(payload, IFNAMSIZ)));
    }
    if (local) address = local;
    if (!address) continue;
    if (m->ifa_family == AF_INET) {
      std::memcpy(&d.address.address, address, length);
      const unsigned prefix = std::min<unsigned>(m->ifa_prefixlen, 32);
      // The prefix becomes a mask. For example, 24 gives ~0 << 8, which is 0xFFFFFF00 before
      // htonl. A prefix of 0 is handled apart because a 32-bit shift by 32 is undefined. Prefixes
      // above 32 are clamped.
      d.address.netmask.s_addr = prefix == 0 ? 0 : htonl(~std::uint32_t{0} << (32 - prefix));
    } else {
      std::memcpy(&d.address.address6, address, length);
    }
    out.push_back(std::move(d));
  }
  return DumpPart::More;
}

std::optional<std::vector<LinuxReachabilityProvider::InterfaceAddress>>
LinuxReachabilityProvider::currentInterfaces() {
  // getifaddrs is tried only when the netlink dump fails.
  if (auto interfaces = interfacesFromRouteSocket()) return interfaces;
  return interfacesFromGetifaddrs();
}

// Address targets are checked in this order: loopback, one of our own addresses, link-local, then
// a directly attached subnet. Otherwise they fall through to the general internet check. Host-name
// targets go straight to that internet check.
ReachabilityFlags LinuxReachabilityProvider::flagsFor(const ReachabilityTarget& target,
                                                      const std::vector<InterfaceAddress>& interfaces,
                                                      const std::vector<std::string>& mobileDataInterfaces) {
  auto isMobile = [&](const InterfaceAddress& i) {
    return std::find(mobileDataInterfaces.begin(), mobileDataInterfaces.end(), i.name) !=
           mobileDataInterfaces.end();
  };

  if (!target.hostName) {
    std::uint32_t a = hostOrder(target.address.sin_addr);
    // Loopback is reachable, local and direct, whatever interfaces are present.
    if (isLoopback(a))
      return ReachabilityFlagReachable | ReachabilityFlagIsLocalAddress | ReachabilityFlagIsDirect;
    // A target equal to a usable IPv4 interface's own address counts as local. An address of 0
    // skips this and the subnet test.
    if (a != 0) {
      for (const auto& i : interfaces) {
        if (!isUsable(i) || i.family != AF_INET) continue;
        if (hostOrder(i.address) == a)
          return ReachabilityFlagReachable | ReachabilityFlagIsLocalAddress | ReachabilityFlagIsDirect;
      }
    }
    if (isLinkLocal(a)) {
      // The local link: directly, over an interface that is not mobile data.
      for (const auto& i : interfaces)
        if (isUsable(i) && i.family == AF_INET && !isMobile(i))
          return ReachabilityFlagReachable | ReachabilityFlagIsDirect;
      // A link-local target with no usable non-mobile IPv4 interface is unreachable. It does not
      // fall through to the internet check.
      return 0;
    }
    if (a != 0) {
      for (const auto& i : interfaces) {
        if (!isUsable(i) || i.family != AF_INET || !isRoutable(i)) continue;
        std::uint32_t mask = hostOrder(i.netmask);
        if (mask != 0 && (a & mask) == (hostOrder(i.address) & mask))
          return ReachabilityFlagReachable | ReachabilityFlagIsDirect |
                 (isMobile(i) ? ReachabilityFlagIsWWAN : 0);
      }
    }
  }

  // The internet.
  bool any = false, anyFixed = false;
  // Any usable, routable interface of either family counts. WWAN is reported only when every such
  // interface is on the mobile-data list.
  for (const auto& i : interfaces) {
    if (!isUsable(i) || !isRoutable(i)) continue;
    any = true;
    if (!isMobile(i)) anyFixed = true;
  }
  if (!any) return 0;
  return anyFixed ? ReachabilityFlagReachable : ReachabilityFlagReachable | ReachabilityFlagIsWWAN;
}

// nullopt when neither the netlink dump nor getifaddrs produced a list.
std::optional<ReachabilityFlags> LinuxReachabilityProvider::flagsForTarget(const ReachabilityTarget& target) {
  auto interfaces = currentInterfaces();
  if (!interfaces) return std::nullopt;
  return flagsFor(target, *interfaces, mobileDataInterfaces());
}

std::unique_ptr<ReachabilityChangeSource> LinuxReachabilityProvider::watchChanges(
    platform::RunLoop& loop, std::function<void()> onChange) {
  // SOCK_NONBLOCK keeps drain() from blocking even on reads it makes without MSG_DONTWAIT.
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  // Binding with these groups subscribes the socket to link, IPv4/IPv6 address and IPv4/IPv6 route
  // changes. On failure the socket is closed and no watcher is returned.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The source takes ownership of fd and closes it in its destructor, after removing it from the
  // loop.
  return std::make_unique<NetlinkChangeSource>(loop, fd, std::move(onChange));
}

}  // namespace kavro
