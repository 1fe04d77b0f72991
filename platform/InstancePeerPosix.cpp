// Who is at the other end of a local socket, on POSIX systems that offer getpeereid (the BSDs,
// macOS).
#include "platform/InstanceChannel.h"

#include <sys/types.h>
#include <unistd.h>

namespace Platform {

bool PeerIsSameUser(qintptr socketDescriptor)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
}

}  // namespace Platform
