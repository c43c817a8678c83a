// Checks a file against the rules a COPC file keeps, beyond being valid LAZ: a LAS 1.4 header
// of point format 6, 7 or 8 with legacy counts 0; the info record first, right after the
// header; the LASzip record of the layered compressor with chunks of varying sizes; at most
// one coordinate system, as WKT; a hierarchy whose pages are all reachable from the root page,
// once each, whose every node's parent is a node too, whose chunks fill the point data without
// gaps or overlaps in the chunk table's order; every point inside its node's cube; the header's
// counts and bounds and the info's GPS time range those of the points.
#pragma once

#include "pointcloud/copc/copcFormat.h"

#include "base/byteSource.h"

#include <string>
#include <vector>

namespace pointcloud::copc {

struct CopcCheck {
    std::vector<std::string> problems; // each rule broken, in words; empty when none is
    unsigned pointFormat = 0;
    uint64_t points = 0;           // the points the nodes decode to
    std::vector<VoxelEntry> nodes; // every node's entry, in the order of the chunks in the file
    size_t pages = 0;              // hierarchy pages read
    int depth = 0;                 // the deepest level
    size_t wktRecords = 0;         // coordinate system records (WKT)
    Info info;
};

// Reads the file through `source` range by range, decodes every node and checks every rule.
CopcCheck checkCopc(base::ByteSource& source);

} // namespace pointcloud::copc
