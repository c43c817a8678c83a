// GeoTIFF keys to WKT: the EPSG codes of projected, geographic and vertical systems looked up
// in PROJ's database, one line of WKT each; codes PROJ does not know, systems given by their
// parameters and damaged key directories each named in a warning or an error, with no WKT.
#include "pointcloud/coordinateSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pointcloud;

struct Key {
    uint16_t id, location, count, value;
};

// A key directory's payload: version 1.1.0, then the keys.
std::vector<uint8_t> directory(const std::vector<Key>& keys, uint16_t declared = 0xffff) {
    std::vector<uint16_t> words = {1, 1, 0, declared == 0xffff ? uint16_t(keys.size()) : declared};
    for (const Key& k : keys) words.insert(words.end(), {k.id, k.location, k.count, k.value});
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.insert(bytes.end(), {uint8_t(w & 0xff), uint8_t(w >> 8)});
    return bytes;
}

struct GeoKeyCase {
    const char* name;
    std::vector<uint8_t> payload;
    std::vector<std::string> inWkt; // what the WKT holds; nothing: no WKT
    const char* warning;            // a part of the warning; empty: none
};

TEST(CoordinateSystem, EpsgCodesOfGeoKeysBecomeWktThroughProj) {
    const Key projected = {1024, 0, 1, 1}, geographic = {1024, 0, 1, 2};
    const GeoKeyCase cases[] = {
        {"UTM zone 10N",
         directory({projected, {3072, 0, 1, 32610}}),
         {"PROJCS[\"WGS 84 / UTM zone 10N\"", "AUTHORITY[\"EPSG\",\"32610\"]"},
         ""},
        {"geographic, a citation in the ASCII parameters",
         directory({geographic, {1026, 34737, 8, 0}, {2048, 0, 1, 4326}}),
         {"GEOGCS[\"WGS 84\"", "AUTHORITY[\"EPSG\",\"4326\"]"},
         ""},
        {"projected with heights",
         directory({projected, {3072, 0, 1, 26910}, {4096, 0, 1, 5703}}),
         {"COMPD_CS[", "NAD83 / UTM zone 10N", "NAVD88 height", "AUTHORITY[\"EPSG\",\"5703\"]"},
         ""},
        {"an unknown vertical code",
         directory({projected, {3072, 0, 1, 32610}, {4096, 0, 1, 1234}}),
         {"PROJCS[\"WGS 84 / UTM zone 10N\""},
         "EPSG:1234 is not a vertical coordinate system PROJ knows"},
        {"an unknown code",
         directory({projected, {3072, 0, 1, 65000}}),
         {},
         "EPSG:65000 is not a coordinate system PROJ knows"},
        {"an unknown geographic code",
         directory({geographic, {2048, 0, 1, 4}}),
         {},
         "EPSG:4 is not a coordinate system PROJ knows"},
        {"defined by parameters",
         directory({projected, {3072, 0, 1, 32767}, {3074, 0, 1, 16010}}),
         {},
         "by its parameters"},
        {"heights only", directory({{4096, 0, 1, 5703}}), {}, "vertical coordinate system only"},
        {"no system", directory({{1025, 0, 1, 1}}), {}, ""},
    };
    for (const GeoKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeoKeyCodes codes;
        std::string error, warning;
        ASSERT_TRUE(readGeoKeys(c.payload.data(), c.payload.size(), codes, error)) << error;
        const std::string wkt = wktOfGeoKeys(codes, warning);
        EXPECT_EQ(wkt.empty(), c.inWkt.empty()) << wkt;
        for (const std::string& part : c.inWkt)
            EXPECT_NE(wkt.find(part), std::string::npos) << part << " not in " << wkt;
        EXPECT_EQ(wkt.find('\n'), std::string::npos);
        EXPECT_EQ(warning.empty(), *c.warning == 0) << warning;
        EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
    }
}

TEST(CoordinateSystem, DamagedKeyDirectoriesAreRefusedWithTheReason) {
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{1, 0, 1}, "3 bytes long"},
        {directory({{3072, 0, 1, 32610}}, 5), "lists 5 keys but holds only 1"},
        {directory({}, 0xfffe), "lists 65534 keys but holds only 0"},
    };
    for (const auto& [payload, message] : cases) {
        GeoKeyCodes codes;
        std::string error;
        EXPECT_FALSE(readGeoKeys(payload.data(), payload.size(), codes, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

} // namespace
