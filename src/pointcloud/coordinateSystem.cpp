// GeoTIFF keys read, and their EPSG codes looked up in PROJ's database.
#include "pointcloud/coordinateSystem.h"

#include "pointcloud/laz/littleEndian.h"

#include <proj.h>

#include <memory>

namespace pointcloud {
namespace {

// Goes from the raw bytes of a GeoTIFF key directory to WKT text in two steps. readGeoKeys picks
// out the four keys numbered here and leaves zero for the rest; wktOfGeoKeys chooses a horizontal
// code, looks it up in PROJ and joins the vertical one to it, falling back to the horizontal
// system with a warning when that cannot be done. sameCoordinateSystem compares finished texts.
// Each call that needs PROJ makes its own context, so calls share no PROJ state.
enum GeoKey : unsigned {
    modelTypeKey = 1024,
    geographicKey = 2048,
    projectedKey = 3072,
    verticalKey = 4096,
};

// One PROJ context, with its log kept quiet: failures are reported here, in our words.
struct Context {
    // Pass this by reference only: a copy would destroy the same context twice.
    PJ_CONTEXT* ctx = proj_context_create();
    Context() { proj_log_level(ctx, PJ_LOG_NONE); }
    ~Context() { proj_context_destroy(ctx); }
};

// Objects are declared after their Context, so that they are destroyed before it.
struct Destroy {
    void operator()(PJ* object) const { proj_destroy(object); }
};
using Object = std::unique_ptr<PJ, Destroy>;

// The coordinate system of an EPSG code; null when PROJ has none of that code.
Object crsOfCode(const Context& context, unsigned code) {
    const std::string text = std::to_string(code);
    // The category matters because EPSG numbers are unique only within a kind of object; an
    // ellipsoid's code must not match here.
    return Object(
        proj_create_from_database(context.ctx, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
}

std::string wktOf(const Context& context, const PJ* crs) {
    const char* const options[] = {"MULTILINE=NO", nullptr};
    const char* wkt = proj_as_wkt(context.ctx, crs, PJ_WKT1_GDAL, options);
    // PROJ owns the returned text and it lasts no longer than the object, so it is copied into a
    // string. Null becomes an empty string.
    return wkt ? wkt : "";
}

std::string unknown(unsigned code, const char* what) {
    return "EPSG:" + std::to_string(code) + " is not " + what + " PROJ knows";
}

} // namespace

bool readGeoKeys(const uint8_t* payload, size_t size, GeoKeyCodes& codes, std::string& error) {
    // Clearing first means codes from an earlier call never survive, even when this one fails.
    codes = GeoKeyCodes();
    if (size < 8) {
        error = "the GeoTIFF key directory is " + std::to_string(size) + " bytes long";
        return false;
    }
    const size_t keys = laz::load16(payload + 6);
    // A count of at most 65535 cannot overflow this sum. For 40 bytes and 5 keys, 48 > 40 fails
    // and the message reports (40 - 8) / 8 = 4 keys held. Extra bytes after the last key are
    // accepted.
    if (8 + 8 * keys > size) {
        error = "the GeoTIFF key directory lists " + std::to_string(keys) +
                " keys but holds only " + std::to_string((size - 8) / 8);
        return false;
    }
    for (size_t k = 0; k < keys; ++k) {
        const uint8_t* entry = payload + 8 + 8 * k;
        // Only keys whose value is in the entry itself (location 0) hold codes.
        if (laz::load16(entry + 2) != 0) continue;
        const unsigned value = laz::load16(entry + 6);
        // A key listed twice takes its last value.
        switch (laz::load16(entry)) {
        case modelTypeKey: codes.modelType = value; break;
        case geographicKey: codes.geographic = value; break;
        case projectedKey: codes.projected = value; break;
        case verticalKey: codes.vertical = value; break;
        default: break;
        }
    }
    return true;
}

std::string wktOfGeoKeys(const GeoKeyCodes& codes, std::string& warning) {
    warning.clear();
    // The projected code wins unless the model type says geographic: with projected 32633 and
    // geographic 4326, model type 2 gives 4326, while 1 or an absent type gives 32633.
    const bool bProjected = codes.projected != 0 && codes.modelType != 2;
    const unsigned horizontal = bProjected ? codes.projected : codes.geographic;
    // No codes at all is not a failure, so the warning stays empty.
    if (horizontal == 0 && codes.vertical == 0) return "";
    if (horizontal == userDefinedGeoKey) {
        warning = "the GeoTIFF keys define the coordinate system by its parameters, not by an "
                  "EPSG code";
        return "";
    }
    if (horizontal == 0) {
        warning = "the GeoTIFF keys name a vertical coordinate system only";
        return "";
    }
    const Context context;
    const Object crs = crsOfCode(context, horizontal);
    if (!crs) {
        warning = unknown(horizontal, "a coordinate system");
        return "";
    }
    // A vertical system given by parameters is treated as absent, without a warning.
    if (codes.vertical == 0 || codes.vertical == userDefinedGeoKey)
        return wktOf(context, crs.get());
    const Object vertical = crsOfCode(context, codes.vertical);
    // The lookup accepts any kind of coordinate system, so the type is checked too: a projected
    // code in the vertical key is turned down.
    if (!vertical || proj_get_type(vertical.get()) != PJ_TYPE_VERTICAL_CRS) {
        warning = unknown(codes.vertical, "a vertical coordinate system") +
                  "; the horizontal one is kept alone";
        return wktOf(context, crs.get());
    }
    // PROJ reads two codes joined by a plus, such as "EPSG:32633+5773", as a compound system.
    const std::string both =
        "EPSG:" + std::to_string(horizontal) + "+" + std::to_string(codes.vertical);
    const Object compound(proj_create(context.ctx, both.c_str()));
    if (!compound) {
        warning = "PROJ cannot join EPSG:" + std::to_string(horizontal) +
                  " and EPSG:" + std::to_string(codes.vertical) +
                  "; the horizontal one is kept alone";
        return wktOf(context, crs.get());
    }
    return wktOf(context, compound.get());
}

bool sameCoordinateSystem(const std::string& a, const std::string& b) {
    // Identical texts match without being parsed, so two empty ones count as the same.
    if (a == b) return true;
    const Context context;
    const Object first(proj_create(context.ctx, a.c_str()));
    const Object second(proj_create(context.ctx, b.c_str()));
    // A text PROJ cannot read gives a null object, and the answer is then false.
    return first && second &&
           proj_is_equivalent_to_with_ctx(context.ctx, first.get(), second.get(),
                                          PJ_COMP_EQUIVALENT) != 0;
}

} // namespace pointcloud
