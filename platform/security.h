// Who counts as an administrator, in place of membership of the Administrators group: effective uid 0, or a
// member of sudo, wheel or admin (the groups polkit treats as administrators by default), or of the group named
// by $TEVRANA_ADMIN_GROUP. The service manager checks control-channel peers with it, the tools check themselves.
// Safe from any thread (group lookups use the reentrant calls).
#pragma once

#include <sys/types.h>

#include <optional>

namespace platform {

// True when this process is an administrator (its effective uid, effective gid and supplementary groups).
// A group that does not exist on this machine grants nothing.
bool isAdministrator();

// The same test for another process's credentials (e.g. from SO_PEERCRED): uid 0, or `gid` or any group the
// user of `uid` belongs to by the group database is an administrator group. False when the user is unknown and
// neither uid nor gid qualifies.
bool isAdministratorPeer(uid_t uid, gid_t gid);

// The group that shares the machine's files with root: $TEVRANA_ADMIN_GROUP when it names a group here, else the
// first of sudo, wheel and admin that exists; nullopt when there is none.
std::optional<gid_t> administratorGroupId();

}  // namespace platform
