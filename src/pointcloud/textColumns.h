// Column roles of text clouds: what a header line of column names says, what a number of
// values a line means without one, and whether three values after x y z are colours.
#pragma once

#include "pointcloud/pointCloud.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pointcloud {

struct TextColumns {
    size_t count = 0;               // values a line
    int x = 0, y = 1, z = 2;        // the coordinate columns
    int color = -1;                 // the first colour column (r, g, b [, a]); -1 when none
    int channels = 0;               // 3 or 4 colour columns
    bool bColorsUncertain = false;  // six unnamed values: colours only if they look like colours
    int field = -1;                 // the column of the field asked for (--color-by); -1 when none
    std::vector<std::string> names; // the header's names; empty without a header
    std::string ignored;            // what is read and not used, for the summary; empty when none
};

// Reads a header line that names columns: with or without a leading "//", separated by blanks,
// tabs, commas or semicolons, names optionally in double quotes. Returns false (and leaves
// `names` alone) unless the names include x, y and z.
bool parseColumnHeader(std::string_view line, std::vector<std::string>& names);

// The roles of the named columns of lines of `count` values; raises ReadError at `line`
// when the header names a different number of columns.
TextColumns namedColumns(const std::vector<std::string>& names, size_t count, uint64_t line);

// The roles of `count` unnamed values a line: 3 (x y z), 4 (x y z intensity), 6 (x y z and
// colours or normals), 7 (x y z r g b a; after a PTS count line x y z intensity r g b), 9 (x y z
// r g b nx ny nz); any other count x y z and the rest ignored.
TextColumns countedColumns(size_t count, bool bPtsCount);

// Offers the scalar columns (every column that is neither a coordinate nor a colour) to the
// cloud as fields; the one asked for with --color-by becomes `columns.field`.
void offerFields(TextColumns& columns, PointCloud& cloud);

// Whether three values a line are colours: every row in range (0-255 whole numbers or 0-1
// decimals) and not every row a vector of length 1, as normals are.
class ColorEvidence {
public:
    void observe(const double values[3], bool bWholeNumbers);
    bool looksLikeColors() const { return bInRange_ && !bAllUnitLength_; }

private:
    bool bInRange_ = true;
    bool bAllUnitLength_ = true;
};

} // namespace pointcloud
