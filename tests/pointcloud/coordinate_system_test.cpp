// GeoTIFF keys to WKT: the EPSG codes of projected, geographic and vertical systems looked up
// in PROJ's database, one line of WKT each; codes PROJ does not know, systems given by their
// parameters and damaged key directories each named in a warning or an error, with no WKT.
#include "pointcloud/coordinateSystem.h"
#include "pointcloud/lasCoordinateSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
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

// A LAS 1.4 file's head: the 375-byte header, the records, and the extended records after
// `points` bytes of point data, as the header's fields say.
struct FileRecords {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(lasHeader14Size, 0);
    LasHeader header;
    std::vector<std::vector<uint8_t>> extended;

    FileRecords() {
        header.minor = 4;
        header.headerSize = lasHeader14Size;
    }
    void add(const char* user, uint16_t id, const std::vector<uint8_t>& payload,
             uint16_t declared = 0xffff) {
        std::vector<uint8_t> record(54, 0);
        std::memcpy(&record[2], user, std::strlen(user));
        const uint16_t length = declared == 0xffff ? uint16_t(payload.size()) : declared;
        std::memcpy(&record[18], &id, 2);
        std::memcpy(&record[20], &length, 2);
        record.insert(record.end(), payload.begin(), payload.end());
        bytes.insert(bytes.end(), record.begin(), record.end());
        ++header.recordCount;
    }
    void addExtended(const char* user, uint16_t id, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> record(60, 0);
        std::memcpy(&record[2], user, std::strlen(user));
        const uint64_t length = payload.size();
        std::memcpy(&record[18], &id, 2);
        std::memcpy(&record[20], &length, 8);
        record.insert(record.end(), payload.begin(), payload.end());
        extended.push_back(record);
    }
    // The whole file, with the extended records' start and count in the header.
    std::vector<uint8_t> file() const {
        std::vector<uint8_t> all = bytes;
        const uint64_t start = all.size();
        const uint32_t count = uint32_t(extended.size());
        std::memcpy(&all[235], &start, 8);
        std::memcpy(&all[243], &count, 4);
        for (const std::vector<uint8_t>& record : extended)
            all.insert(all.end(), record.begin(), record.end());
        return all;
    }
};

std::vector<uint8_t> text(const std::string& value) {
    return std::vector<uint8_t>(value.c_str(), value.c_str() + value.size() + 1);
}

TEST(CoordinateSystem, AFileGivesItsWktOrItsGeoKeysTurnedIntoWkt) {
    const std::string wkt = "GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]]";
    const std::vector<uint8_t> utm = directory({{1024, 0, 1, 1}, {3072, 0, 1, 32610}});
    struct Case {
        const char* name;
        std::function<void(FileRecords&)> fill;
        const char* inWkt; // a part of the WKT; empty: none
        const char* note;  // a part of the one note; empty: none
    };
    const Case cases[] = {
        {"a WKT record", [&](FileRecords& f) { f.add("LASF_Projection", 2112, text(wkt)); },
         "EPSG\",\"4326", ""},
        {"a WKT extended record",
         [&](FileRecords& f) { f.addExtended("LASF_Projection", 2112, text(wkt)); }, "WGS 84", ""},
        {"the WKT before the keys",
         [&](FileRecords& f) {
             f.add("LASF_Projection", 34735, utm);
             f.add("LASF_Projection", 2112, text(wkt));
         },
         "4326", ""},
        {"keys alone", [&](FileRecords& f) { f.add("LASF_Projection", 34735, utm); },
         "UTM zone 10N", ""},
        {"keys of an unknown code",
         [&](FileRecords& f) {
             f.add("LASF_Projection", 34735, directory({{1024, 0, 1, 1}, {3072, 0, 1, 65000}}));
         },
         "", "coordinate system left out: EPSG:65000"},
        {"damaged keys", [&](FileRecords& f) { f.add("LASF_Projection", 34735, directory({}, 9)); },
         "", "coordinate system left out: the GeoTIFF key directory lists 9 keys"},
        {"another user's record 2112",
         [&](FileRecords& f) { f.add("someone_else", 2112, text(wkt)); }, "", ""},
        {"a record longer than the file",
         [&](FileRecords& f) { f.add("LASF_Projection", 2112, text(wkt), 60000); }, "",
         "runs past the end of the file"},
        {"nothing", [](FileRecords&) {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileRecords records;
        c.fill(records);
        const std::vector<uint8_t> file = records.file();
        std::vector<std::string> notes;
        const std::string found = lasCoordinateSystem(reinterpret_cast<const char*>(file.data()),
                                                      file.size(), records.header, notes);
        EXPECT_EQ(found.empty(), *c.inWkt == 0) << found;
        EXPECT_NE(found.find(c.inWkt), std::string::npos) << found;
        ASSERT_EQ(notes.size(), *c.note ? 1u : 0u);
        if (*c.note) {
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        }
    }
}

TEST(CoordinateSystem, TwoWktsNameTheSameSystemWhenProjFindsThemEquivalent) {
    GeoKeyCodes codes;
    codes.modelType = 1;
    codes.projected = 32610;
    std::string warning;
    const std::string fromProj = wktOfGeoKeys(codes, warning);
    // The same system in other words: without its authority codes.
    std::string plain = fromProj;
    for (size_t at; (at = plain.find(",AUTHORITY[")) != std::string::npos;)
        plain.erase(at, plain.find(']', at) - at + 1);
    codes.projected = 32611;
    const std::string otherZone = wktOfGeoKeys(codes, warning);
    EXPECT_TRUE(sameCoordinateSystem(fromProj, fromProj));
    EXPECT_TRUE(sameCoordinateSystem(fromProj, plain)) << plain;
    EXPECT_FALSE(sameCoordinateSystem(fromProj, otherZone));
    EXPECT_FALSE(sameCoordinateSystem(fromProj, "not a coordinate system"));
}

} // namespace
