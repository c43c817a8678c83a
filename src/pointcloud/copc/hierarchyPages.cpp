// Hierarchy pages: which page each node's entry goes to, and the pages in order.
#include "pointcloud/copc/hierarchyPages.h"

#include <algorithm>
#include <map>

namespace pointcloud::copc {
namespace {

struct Page {
    VoxelKey top;
    std::vector<size_t> nodes;    // indices into the nodes, the page's top first
    std::vector<size_t> children; // pages pointed to from this one
    uint64_t offset = 0;
    size_t size() const { return (nodes.size() + children.size()) * voxelEntrySize; }
};

// The nodes in each node's subtree, itself included.
std::map<VoxelKey, size_t> subtreeSizes(const std::vector<VoxelEntry>& nodes) {
    std::map<VoxelKey, size_t> sizes;
    for (const VoxelEntry& node : nodes)
        for (VoxelKey key = node.key;; key = key.parent()) {
            ++sizes[key];
            if (key.level == 0) break;
        }
    return sizes;
}

// The page a node's entry belongs to: that of its deepest ancestor (or itself) at a page level
// whose subtree is large enough for a page of its own; the root's page otherwise.
VoxelKey pageTop(const VoxelKey& key, int levels, size_t pageNodes,
                 const std::map<VoxelKey, size_t>& sizes) {
    for (int32_t level = key.level / levels * levels; level > 0; level -= levels) {
        const VoxelKey top = key.ancestorAt(level);
        if (sizes.at(top) >= pageNodes) return top;
    }
    return VoxelKey();
}

} // namespace

HierarchyLayout layOutHierarchy(const std::vector<VoxelEntry>& nodes, uint64_t at,
                                const PageOptions& options) {
    const int levels = nodes.size() <= options.onePage ? 1 << 30 : std::max(options.levels, 1);
    const std::map<VoxelKey, size_t> sizes = subtreeSizes(nodes);
    // Pages in breadth-first order of their tops: shallower pages first.
    std::map<VoxelKey, size_t> pageOf;
    std::vector<Page> pages;
    std::vector<size_t> byLevel(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) byLevel[i] = i;
    std::stable_sort(byLevel.begin(), byLevel.end(),
                     [&](size_t a, size_t b) { return nodes[a].key.level < nodes[b].key.level; });
    for (size_t i : byLevel) {
        const VoxelKey top = pageTop(nodes[i].key, levels, options.pageNodes, sizes);
        auto found = pageOf.find(top);
        if (found == pageOf.end()) {
            found = pageOf.emplace(top, pages.size()).first;
            pages.push_back({top, {}, {}, 0});
            if (top.level > 0) {
                const size_t above =
                    pageOf.at(pageTop(top.parent(), levels, options.pageNodes, sizes));
                pages[above].children.push_back(found->second);
            }
        }
        pages[found->second].nodes.push_back(i);
    }
    uint64_t offset = at;
    for (Page& page : pages) {
        page.offset = offset;
        offset += page.size();
    }
    HierarchyLayout hierarchy;
    for (const Page& page : pages) {
        for (size_t i : page.nodes) appendEntry(nodes[i], hierarchy.bytes);
        for (size_t child : page.children)
            appendEntry({pages[child].top, pages[child].offset, int32_t(pages[child].size()), -1},
                        hierarchy.bytes);
    }
    hierarchy.rootSize = pages.empty() ? 0 : pages[0].size();
    hierarchy.pages = pages.size();
    return hierarchy;
}

} // namespace pointcloud::copc
