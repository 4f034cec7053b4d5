#pragma once

#include <initializer_list>
#include <string>

#include <liburing.h>

namespace platform {

// Whether io_uring may be used: VESPRA_NO_IO_URING set to anything but "" turns it off, so every
// request runs one at a time as on a system without it.
bool RingWanted();

// Whether the folder lies on a network or user-space file system (NFS, SMB, 9p, FUSE: sshfs),
// where each request waits for a round trip.
bool OnNetwork(const std::string& folder);

// Kernel workers for requests on a local or a network file system. A local disk is fastest with a
// few (its inodes come in blocks of many, and more workers only contend); a network file system
// answers each request after a round trip, so more of them in flight pay.
unsigned WorkersFor(bool onNetwork);

// One io_uring instance, used from the thread that opened it only: its completions are collected
// when that thread submits or waits, in one go, rather than interrupting it one by one.
class Ring {
public:
    Ring() = default;
    ~Ring() { Close(); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Room for entries submissions and completions completions at once, with at most workers
    // kernel workers. False, with nothing open, where io_uring cannot be set up (no kernel
    // support, not allowed) or lacks one of the opcodes.
    bool Open(unsigned entries, unsigned completions, std::initializer_list<int> opcodes,
              unsigned workers);
    // At most so many kernel workers from now on; a limit only, so failing changes nothing.
    void LimitWorkers(unsigned workers);
    // The caller has waited for every request in flight: the kernel may write into its buffers
    // until then.
    void Close();
    bool IsOpen() const { return m_open; }
    io_uring* Get() { return &m_ring; }

private:
    io_uring m_ring{};
    bool m_open = false;
};

} // namespace platform
