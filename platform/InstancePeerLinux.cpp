// Who is at the other end of a local socket, as the Linux kernel recorded it when it connected.
#include "platform/InstanceChannel.h"

#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

bool PeerIsSameUser(qintptr socketDescriptor)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

}  // namespace Platform
