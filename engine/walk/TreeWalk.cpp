#include "engine/walk/TreeWalk.h"

namespace mVespra {

// Depth first and pre-order, in the order the file system returns each folder's entries;
// returns the number of subfolders reached.
std::int64_t WalkTree(TreeReader& tree, TreeVisitor& visitor) {
    const bool found = tree.Open();
    visitor.Reached(tree.Root(), 0);
    while (found && tree.Next()) {
        const std::size_t level = tree.EntryLevel();
        if (visitor.Entry(tree) == Visit::Prune || !tree.IsFolder()) {
            continue;
        }
        if (tree.Enter() != TreeReader::Entered::Passed) {
            visitor.Reached(tree.Subfolder(), level);
        }
    }
    return static_cast<std::int64_t>(tree.Reached()) - 1;
}

} // namespace mVespra
