// Lays out a COPC file's hierarchy: the entries of every node, in one page for a small tree,
// or, for a large one, in a page for the first levels and a page of its own for each large
// enough subtree starting every few levels, pointed to from the page above, so that a reader
// fetches the entries of the parts it shows.
#pragma once

#include "pointcloud/copc/copcFormat.h"

#include <cstdint>
#include <vector>

namespace pointcloud::copc {

struct PageOptions {
    int levels = 4;        // the levels of nodes one page holds, when the tree is split
    size_t onePage = 256;  // the most nodes a tree may have and keep one page
    size_t pageNodes = 32; // the fewest nodes a subtree has in a page of its own
};

struct HierarchyLayout {
    std::vector<uint8_t> bytes; // every page, the root page first
    uint64_t rootSize = 0;      // the root page's bytes, at the start of `bytes`
    size_t pages = 0;
};

// The pages of `nodes` (each node's parent among them, the root first), placed from file
// offset `at` on.
HierarchyLayout layOutHierarchy(const std::vector<VoxelEntry>& nodes, uint64_t at,
                                const PageOptions& options);

} // namespace pointcloud::copc
