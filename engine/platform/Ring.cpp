/*
 * Reports whether io_uring is wanted, picks a worker count by file system type, and sets up or
 * tears down a ring. Open tries the single-thread flags first, then a plain setup, and marks the
 * ring open only once the opcode probe has passed. Close goes by that mark, so repeated calls do
 * nothing.
 */
#include "engine/platform/Ring.h"

#include <cerrno>
#include <cstdlib>

#include <sys/statfs.h>

namespace platform {
namespace {

constexpr unsigned kLocalWorkers = 8;
constexpr unsigned kNetworkWorkers = 32;

} // namespace

bool RingWanted() {
    const char* off = std::getenv("VESPRA_NO_IO_URING");
    return off == nullptr || *off == '\0';
}

bool OnNetwork(const std::string& folder) {
    struct statfs info;
    if (::statfs(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        return false;
    }
    // Where f_type is a signed 32-bit number, 0xFF534D42 would read as negative; the cast lets it
    // match.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
    case 0x01021997: // 9p
        return true;
    default:
        return false;
    }
}

unsigned WorkersFor(bool onNetwork) {
    return onNetwork ? kNetworkWorkers : kLocalWorkers;
}

bool Ring::Open(unsigned entries, unsigned completions, std::initializer_list<int> opcodes,
                unsigned workers) {
    Close();
    io_uring_params params{};
    params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    params.cq_entries = completions;
    int r = io_uring_queue_init_params(entries, &m_ring, &params);
    if (r == -EINVAL) { // a kernel before 6.1
        params = {};
        params.flags = IORING_SETUP_CQSIZE;
        params.cq_entries = completions;
        r = io_uring_queue_init_params(entries, &m_ring, &params);
    }
    if (r != 0) {
        return false; // no io_uring here (ENOSYS), or not allowed (EPERM)
    }
    io_uring_probe* probe = io_uring_get_probe_ring(&m_ring);
    bool supported = probe != nullptr;
    for (const int opcode : opcodes) {
        // Without a probe, supported is already false and the && keeps the null pointer from the
        // library.
        supported = supported && io_uring_opcode_supported(probe, opcode);
    }
    if (probe != nullptr) {
        io_uring_free_probe(probe);
    }
    if (!supported) {
        // m_open is still false, so Close would pass over this ring.
        io_uring_queue_exit(&m_ring);
        return false;
    }
    m_open = true;
    LimitWorkers(workers);
    return true;
}

void Ring::LimitWorkers(unsigned workers) {
    // One limit for bounded and one for unbounded workers: 8 allows 8 of each. The call writes the
    // previous limits back into the array.
    unsigned limits[2] = {workers, workers};
    io_uring_register_iowq_max_workers(&m_ring, limits);
}

void Ring::Close() {
    if (m_open) {
        io_uring_queue_exit(&m_ring);
        m_open = false;
    }
}

} // namespace platform
