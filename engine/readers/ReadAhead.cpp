#include "engine/readers/ReadAhead.h"

#include <limits>

#include <unistd.h>

namespace readers {

bool ReadAhead::ByLabel::operator()(const Node* a, const Node* b) const {
    return a->label < b->label;
}

Node::~Node() {
    if (fd >= 0) {
        ::close(fd);
    }
    // A deep chain's folders go one after another, not as deep as the chain in the stack.
    NodePtr up = std::move(parent);
    while (up && up.use_count() == 1) {
        NodePtr above = std::move(up->parent);
        up = std::move(above);
    }
}

ReadAhead::ReadAhead(std::size_t limitFolders, std::size_t limitBytes)
    : m_limitFolders(limitFolders), m_limitBytes(limitBytes), m_head(std::make_unique<Node>()),
      m_tail(std::make_unique<Node>()) {
    m_head->label = 0;
    m_tail->label = std::numeric_limits<std::uint64_t>::max();
    m_head->next = m_tail.get();
    m_tail->prev = m_head.get();
}

ReadAhead::~ReadAhead() {
    std::vector<NodePtr> freed;
    DropAll(freed);
}

bool ReadAhead::OverBound() const {
    return m_aheadFolders >= m_limitFolders || m_aheadBytes >= m_limitBytes;
}

bool ReadAhead::BelowResume() const {
    return m_aheadFolders < m_limitFolders - m_limitFolders / 4 &&
           m_aheadBytes < m_limitBytes - m_limitBytes / 4;
}

// A folder read or being read leaves the read-ahead; true when the readers may start again.
bool ReadAhead::LeftAhead(Node* node) {
    --m_aheadFolders;
    m_aheadBytes -= node->bytes;
    if (m_full && BelowResume()) {
        m_full = false;
        return true;
    }
    return false;
}

// Spreads the labels evenly along the list again; the order stays.
void ReadAhead::Relabel() {
    std::uint64_t count = 0;
    for (Node* n = m_head->next; n != m_tail.get(); n = n->next) {
        ++count;
    }
    const std::uint64_t step = std::numeric_limits<std::uint64_t>::max() / (count + 2);
    std::uint64_t label = 0;
    for (Node* n = m_head->next; n != m_tail.get(); n = n->next) {
        label += step;
        n->label = label;
    }
}

// Links nodes in after at, in their order, each with its label; allocates nothing. k nodes need
// a gap of more than k between at's label and the next one's, for labels all apart.
void ReadAhead::LinkAfter(Node* at, const std::vector<NodePtr>& nodes) {
    const std::uint64_t k = nodes.size();
    if (k == 0) {
        return;
    }
    if (at->next->label - at->label <= k) {
        Relabel();
    }
    const std::uint64_t step = (at->next->label - at->label) / (k + 1);
    Node* before = at;
    std::uint64_t label = at->label;
    for (const NodePtr& node : nodes) {
        label += step;
        node->label = label;
        node->self = node;
        node->prev = before;
        node->next = before->next;
        before->next->prev = node.get();
        before->next = node.get();
        before = node.get();
    }
}

// Takes node out of the list; its hold on itself goes to out, to be let go of later.
void ReadAhead::Unlink(Node* node, NodePtr& out) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    out = std::move(node->self);
}

// Drops the folder at the front of the list, which the walk has passed by.
bool ReadAhead::DropFront(std::vector<NodePtr>& freed) {
    Node* node = m_head->next;
    bool wake = false;
    switch (node->phase) {
    case Phase::Pending:
        m_pending.erase(node);
        break;
    case Phase::Reading:
    case Phase::Done:
        wake = LeftAhead(node);
        break;
    default:
        break;
    }
    node->phase = Phase::Dropped;
    freed.emplace_back();
    Unlink(node, freed.back());
    return wake;
}

void ReadAhead::Request(const NodePtr& node) {
    const std::vector<NodePtr> one{node};
    LinkAfter(m_tail->prev, one);
    try {
        m_pending.insert(node.get());
    } catch (...) {
        NodePtr self;
        Unlink(node.get(), self);
        throw;
    }
}

bool ReadAhead::Await(Node* node, std::vector<NodePtr>& freed) {
    bool wake = false;
    while (m_head->next != node) {
        wake = DropFront(freed) || wake;
    }
    m_awaited = node;
    return wake;
}

bool ReadAhead::MayGoOn(unsigned idle) const {
    return m_awaited->phase == Phase::Done &&
           (m_aheadFolders >= kWakeWalk || m_full || m_pending.size() <= idle + 1);
}

bool ReadAhead::Take(Node* node, std::vector<NodePtr>& freed, std::deque<NodePtr>& batch) {
    m_awaited = nullptr;
    bool wake = LeftAhead(node);
    node->phase = Phase::Taken;
    freed.emplace_back();
    Unlink(node, freed.back());
    // The read folders right after it go with it: a walk faster than its readers takes the lock
    // once for many folders instead of once for each.
    std::size_t bytes = 0;
    while (batch.size() < kBatch && bytes < m_limitBytes / 8) {
        Node* next = m_head->next;
        if (next == m_tail.get() || next->phase != Phase::Done) {
            break;
        }
        bytes += next->bytes;
        wake = LeftAhead(next) || wake;
        next->phase = Phase::Batched;
        batch.emplace_back();
        Unlink(next, batch.back());
    }
    return wake;
}

void ReadAhead::DropAll(std::vector<NodePtr>& freed) {
    m_awaited = nullptr;
    while (m_head->next != m_tail.get()) {
        DropFront(freed);
    }
}

Node* ReadAhead::NextToStart(unsigned readers) const {
    if (m_pending.empty()) {
        return nullptr;
    }
    if (m_awaited != nullptr && m_awaited->phase == Phase::Pending) {
        return m_awaited;
    }
    Node* const first = *m_pending.begin();
    if (!m_full) {
        return first;
    }
    // The awaited folder heads the list: what lay before it was dropped.
    if (m_awaited != nullptr) {
        unsigned after = 0;
        for (Node* n = m_awaited->next; n != m_tail.get() && after < readers;
             n = n->next, ++after) {
            if (n == first) {
                return first;
            }
        }
    }
    return nullptr;
}

void ReadAhead::Start(Node* node) {
    m_pending.erase(node);
    node->phase = Phase::Reading;
    node->started = true;
    ++m_aheadFolders;
    if (OverBound()) {
        m_full = true;
    }
}

void ReadAhead::Prepare(const NodePtr& parent, std::vector<NodePtr> nodes, Found& found) {
    std::uint64_t provisional = 0;
    found.places.reserve(nodes.size());
    for (const NodePtr& node : nodes) {
        node->parent = parent;
        node->label = ++provisional; // in the order of the labels they get
        found.pending.insert(node.get());
        found.places.emplace_back(node->pos, node);
    }
    found.nodes = std::move(nodes);
}

void ReadAhead::Finish(Node* node, platform::FolderListing listing, std::exception_ptr failure,
                       std::size_t bytes, Found& found) {
    node->phase = Phase::Done;
    node->listing = std::move(listing);
    node->failure = std::move(failure);
    node->bytes = bytes;
    m_aheadBytes += bytes;
    if (OverBound()) {
        m_full = true;
    }
    node->children = std::move(found.places);
    LinkAfter(node, found.nodes);
    m_pending.merge(found.pending);
}

} // namespace readers
