// Who counts as an administrator, in place of membership of the Administrators group: effective uid 0, or a
// member of sudo, wheel or admin (the groups polkit treats as administrators by default), or of the group named
// by $TEVRANA_ADMIN_GROUP. The service manager checks control-channel peers with it, the tools check themselves.
// Safe from any thread (group lookups use the reentrant calls).
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

// True when this process is an administrator (its effective uid, effective gid and supplementary groups).
// A group that does not exist on this machine grants nothing.
bool isAdministrator();

// The same test for another process's credentials (e.g. from SO_PEERCRED): uid 0, or `gid` or any group the
// user of `uid` belongs to by the group database is an administrator group. False when the user is unknown and
// neither uid nor gid qualifies.
bool isAdministratorPeer(uid_t uid, gid_t gid);

// The supplementary groups the peer of the connected Unix socket `connection` really holds (SO_PEERGROUPS), which
// may differ from what the group database lists for its user; empty when the kernel does not tell them.
std::vector<gid_t> peerGroups(int connection);

// The test every socket server applies to its peer: isAdministratorPeer(uid, gid), or any of the groups the peer
// really holds (peerGroups) is an administrator group.
bool isAdministratorPeer(uid_t uid, gid_t gid, const std::vector<gid_t>& heldGroups);

// The same for the peer of `connection`, by its credentials (SO_PEERCRED) and groups; false when they cannot be read.
bool isAdministratorSocketPeer(int connection);

// The group that shares the machine's files with root: $TEVRANA_ADMIN_GROUP when it names a group here, else the
// first of sudo, wheel and admin that exists; nullopt when there is none.
std::optional<gid_t> administratorGroupId();

}  // namespace platform
