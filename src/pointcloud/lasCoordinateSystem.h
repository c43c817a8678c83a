// The coordinate system a LAS or LAZ file gives: its WKT record (among the variable length
// records or the extended ones at the end), or else its GeoTIFF keys turned into WKT.
#pragma once

#include "pointcloud/lasHeader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pointcloud {

// The file's coordinate system as OGC WKT; empty when it gives none, or none that can be
// turned into WKT, and then `notes` gets a line saying why (a damaged record, an unknown code).
std::string lasCoordinateSystem(const char* data, size_t size, const LasHeader& header,
                                std::vector<std::string>& notes);

} // namespace pointcloud
