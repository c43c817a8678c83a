// The coordinate system of a LAS file as the OGC WKT that point formats 6 to 8 carry. Older
// files often give it only as GeoTIFF keys, which name the system by its EPSG codes (a
// projected or geographic system, and a vertical one); PROJ's database turns those codes into
// WKT. A system that the keys describe by its parameters instead, or a code PROJ does not
// know, gives a warning and no WKT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pointcloud {

// The codes of a GeoTIFF key directory that name a coordinate system: 0 where a key is absent,
// 32767 where the keys define the system by its parameters.
struct GeoKeyCodes {
    unsigned modelType = 0;  // 1 projected, 2 geographic, 3 geocentric
    unsigned projected = 0;  // an EPSG projected coordinate system
    unsigned geographic = 0; // an EPSG geographic coordinate system
    unsigned vertical = 0;   // an EPSG vertical coordinate system
};

constexpr unsigned userDefinedGeoKey = 32767;

// Reads the codes from the payload of a GeoKeyDirectory record (unsigned 16-bit numbers: a
// header of four, then four for each key). Returns false with the reason in `error` when the
// directory is damaged.
bool readGeoKeys(const uint8_t* payload, size_t size, GeoKeyCodes& codes, std::string& error);

// The WKT (OGC's first version, as GDAL writes it, on one line) of the system the codes name:
// a compound one when there is a vertical system. Empty, with the reason in `warning`, when
// the codes name none PROJ knows.
std::string wktOfGeoKeys(const GeoKeyCodes& codes, std::string& warning);

// Whether two WKT texts describe the same coordinate system: the same text, or systems PROJ
// finds equivalent (tools write the same system in different words).
bool sameCoordinateSystem(const std::string& a, const std::string& b);

} // namespace pointcloud
