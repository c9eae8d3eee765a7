#include "platform/security.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Runs a *_r lookup, growing the scratch buffer while the entry does not fit. The entry's strings point into
// `buffer`, which the caller keeps as long as it reads them.
template <typename Entry, typename Lookup>
bool lookupEntry(Lookup lookup, Entry* entry, std::vector<char>* buffer) {
  buffer->resize(1024);
  for (;;) {
    Entry* result = nullptr;
    const int rc = lookup(entry, buffer->data(), buffer->size(), &result);
    if (rc == ERANGE && buffer->size() < (1u << 20)) {
      buffer->resize(buffer->size() * 2);
      continue;
    }
    return rc == 0 && result != nullptr;
  }
}

// The gids of the administrator groups that exist here, read at every call so that a changed environment or group
// database counts at once.
// $TEVRANA_ADMIN_GROUP comes first, so that it is also the group that owns the machine's shared files.
std::vector<gid_t> administratorGroups() {
  std::vector<std::string> names;
  if (const char* extra = std::getenv("TEVRANA_ADMIN_GROUP"); extra != nullptr && *extra != '\0') {
    names.emplace_back(extra);
  }
  names.insert(names.end(), {"sudo", "wheel", "admin"});
  std::vector<gid_t> gids;
  for (const auto& name : names) {
    group entry{};
    std::vector<char> buffer;
    const bool found =
        lookupEntry<group>([&](group* g, char* buf, size_t size,
                               group** result) { return getgrnam_r(name.c_str(), g, buf, size, result); },
                           &entry, &buffer);
    if (found) gids.push_back(entry.gr_gid);
  }
  return gids;
}

bool anyAdministrator(const std::vector<gid_t>& held) {
  const auto admins = administratorGroups();
  return std::any_of(held.begin(), held.end(),
                     [&](gid_t g) { return std::find(admins.begin(), admins.end(), g) != admins.end(); });
}

}  // namespace

std::optional<gid_t> administratorGroupId() {
  const auto gids = administratorGroups();
  if (gids.empty()) return std::nullopt;
  return gids.front();
}

bool isAdministrator() {
  if (geteuid() == 0) return true;
  std::vector<gid_t> held{getegid()};
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> supplementary(static_cast<size_t>(count));
    const int got = getgroups(count, supplementary.data());
    if (got > 0) held.insert(held.end(), supplementary.begin(), supplementary.begin() + got);
  }
  return anyAdministrator(held);
}

bool isAdministratorPeer(uid_t uid, gid_t gid) {
  if (uid == 0) return true;
  std::vector<gid_t> held{gid};
  passwd user{};
  std::vector<char> buffer;
  const bool known = lookupEntry<passwd>(
      [&](passwd* p, char* buf, size_t size, passwd** result) { return getpwuid_r(uid, p, buf, size, result); }, &user,
      &buffer);
  if (known) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // getgrouplist reports the needed count when the list is too small; a second call with that many suffices
    // unless the database grew in between, so retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
      int n = count;
      if (getgrouplist(user.pw_name, gid, groups.data(), &n) >= 0) {
        held.insert(held.end(), groups.begin(), groups.begin() + n);
        break;
      }
      count = std::max(n, count * 2);
      groups.resize(static_cast<size_t>(count));
    }
  }
  return anyAdministrator(held);
}

std::vector<gid_t> peerGroups(int connection) {
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 3; ++attempt) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE) return {};
    groups.resize(std::max<std::size_t>(size / sizeof(gid_t), groups.size() * 2));
  }
  return {};
}

bool isAdministratorPeer(uid_t uid, gid_t gid, const std::vector<gid_t>& heldGroups) {
  return isAdministratorPeer(uid, gid) || anyAdministrator(heldGroups);
}

bool isAdministratorSocketPeer(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return isAdministratorPeer(peer.uid, peer.gid, peerGroups(connection));
}

}  // namespace platform
