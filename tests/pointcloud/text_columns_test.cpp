// Text exports of other tools: header lines of column names, nine values a line, six values
// that are colours or normals, other counts, PTS count lines, and named fields.
#include "pointcloud/readers.h"
#include "pointcloud/textColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

::pointcloud::PointCloud readText(const std::string& text, const std::string& field = "") {
    // ASSERT_ macros need a void function, so a failed read is recorded with EXPECT_TRUE and the
    // cloud is still returned. Callers therefore check the sizes themselves before they index.
    pointcloud::PointCloud cloud;
    // The wanted field goes in through the cloud itself, so it has to be set before the read.
    cloud.fieldWanted = field;
    std::string error;
    EXPECT_TRUE(pointcloud::readPointCloud("t.txt", text.data(), text.size(), cloud, error))
        << error;
    return cloud;
}

// Each case runs one whole text through the reader and checks the second point, which shows that a
// decision about columns holds for the file and not just for one line. With 0.6 0.8 0 the first
// line has unit length (0.36 + 0.64 = 1) in two cases: followed by 0.5 0.25 1, whose squares sum
// to 1.3125, the columns are colours; followed by 0 0 1 they are normals.
TEST(ImportTextColumns, HeadersCountsAndColourEvidenceDecideTheColumns) {
    // A table, one case a line.
    // clang-format off
    const struct {
        const char* label;
        std::string text;
        // Given in x y z order whatever the file's order: under the header ending in Z X Y, the
        // values 6 4 5 become 4, 5, 6.
        double second[3];  // the second point's x y z
        // On the 0 to 1 scale: a file value of 128 among whole numbers up to 255 is expected as
        // 128/255, while 0.5 stays 0.5.
        float color[3];    // its colour; white when the file has none
        bool bHasColor;
        std::string note;  // the one note expected, or none
    } cases[] = {
        {"nine values", "1 2 3 255 0 0 0 0 1\n4 5 6 0 255 0 0 1 0\n", {4, 5, 6}, {0, 1, 0}, true, ""},
        {"nine values, CSV header with //", "//X,Y,Z,R,G,B,Nx,Ny,Nz\n1,2,3,255,0,0,0,0,1\n4,5,6,0,255,0,0,1,0\n",
         {4, 5, 6}, {0, 1, 0}, true, ""},
        {"named columns in another order", "Nx Ny Nz red green blue Z X Y\n0 0 1 1 0 0 3 1 2\n0 1 0 0 0.5 1 6 4 5\n",
         {4, 5, 6}, {0, 0.5f, 1}, true, ""},
        {"quoted names, semicolons", "\"X\";\"Y\";\"Z\";\"Intensity\"\n1;2;3;7\n4;5;6;8\n", {4, 5, 6}, {1, 1, 1}, false, ""},
        {"diffuse colours", "x y z diffuse_red diffuse_green diffuse_blue\n1 2 3 0 0 255\n4 5 6 255 0 0\n",
         {4, 5, 6}, {1, 0, 0}, true, ""},
        {"six whole numbers are colours", "1 2 3 0 0 255\n4 5 6 255 128 0\n", {4, 5, 6}, {1, 128.0f / 255, 0}, true, ""},
        {"six decimals within 0-1 are colours", "1 2 3 0.6 0.8 0\n4 5 6 0.5 0.25 1\n", {4, 5, 6}, {0.5f, 0.25f, 1}, true, ""},
        {"six values of unit length are normals", "1 2 3 0.6 0.8 0\n4 5 6 0 0 1\n", {4, 5, 6}, {1, 1, 1}, false,
         "columns 4 to 6 do not look like colours: read as normals and not used"},
        {"six values with negatives are normals", "1 2 3 -0.3 0.5 0.1\n4 5 6 0.2 0.2 0.2\n", {4, 5, 6}, {1, 1, 1}, false,
         "columns 4 to 6 do not look like colours: read as normals and not used"},
        {"five values", "1 2 3 9 9\n4 5 6 9 9\n", {4, 5, 6}, {1, 1, 1}, false,
         "columns 4 to 5 of 5 are not read (only x y z)"},
        {"twelve values", "1 2 3 4 5 6 7 8 9 10 11 12\n4 5 6 0 0 0 0 0 0 0 0 0\n", {4, 5, 6}, {1, 1, 1}, false,
         "columns 4 to 12 of 12 are not read (only x y z)"},
        {"PTS count line", "2\n1 2 3 10 255 0 0\n4 5 6 20 0 255 0\n", {4, 5, 6}, {0, 1, 0}, true, ""},
        {"PTS of two scans", "1\n1 2 3 10 255 0 0\n1\n4 5 6 20 0 255 0\n", {4, 5, 6}, {0, 1, 0}, true, ""},
        {"a header that names no coordinates", "Point cloud\n1 2 3\n4 5 6\n", {4, 5, 6}, {1, 1, 1}, false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pointcloud::PointCloud cloud = readText(c.text);
        // Stops here on a wrong count, because points[1] is read next. The count also proves that
        // headers and PTS count lines, even one between two scans, do not turn into points.
        ASSERT_EQ(cloud.points.size(), 2u);
        const pointcloud::Point& p = cloud.points[1];
        EXPECT_EQ(p.x, c.second[0]);
        EXPECT_EQ(p.y, c.second[1]);
        EXPECT_EQ(p.z, c.second[2]);
        EXPECT_FLOAT_EQ(p.r, c.color[0]);
        EXPECT_FLOAT_EQ(p.g, c.color[1]);
        EXPECT_FLOAT_EQ(p.b, c.color[2]);
        EXPECT_EQ(cloud.bHasColor, c.bHasColor);
        // Comparing the whole list makes a surplus note fail as well as a missing one.
        EXPECT_EQ(cloud.notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

// The request matches regardless of case and of a scalar_ prefix, yet fieldNames keeps the
// spelling of the file.
TEST(ImportTextColumns, ANamedColumnOrIntensityIsTheFieldAskedFor) {
    // A table, one case a line.
    // clang-format off
    const struct {
        const char* label;
        std::string text, field;
        // A NaN value keeps its place, but a point with an infinite coordinate is dropped along
        // with its value, so three lines give two values in the first case.
        std::vector<float> values;
        std::vector<std::string> names;
    } cases[] = {
        {"named column", "x,y,z,temperature,Intensity\n0,0,0,20.5,3\n1,1,1,nan,4\n0,0,inf,1,1\n", "Temperature",
         {20.5f, NAN}, {"temperature", "Intensity"}},
        {"named intensity, scalar_ prefix", "//X Y Z scalar_Intensity\n0 0 0 3\n1 1 1 4\n", "intensity", {3, 4},
         {"scalar_Intensity"}},
        {"fourth unnamed value", "0 0 0 3\n1 1 1 4\n", "intensity", {3, 4}, {"intensity"}},
        {"PTS intensity", "2\n0 0 0 -5 1 2 3\n1 1 1 6 1 2 3\n", "intensity", {-5, 6}, {"intensity"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pointcloud::PointCloud cloud = readText(c.text, c.field);
        EXPECT_TRUE(cloud.bFieldFound);
        EXPECT_EQ(cloud.fieldNames, c.names);
        ASSERT_EQ(cloud.fieldValues.size(), c.values.size()) << "one value per kept point";
        // NaN compares unequal even to itself, so it needs its own check.
        for (size_t i = 0; i < c.values.size(); ++i)
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(cloud.fieldValues[i]));
            else
                EXPECT_EQ(cloud.fieldValues[i], c.values[i]);
    }
    // An absent field does not fail the read; bFieldFound reports it. The fourth of six unnamed
    // values is not taken as intensity, unlike the fourth of four above.
    pointcloud::PointCloud without = readText("1 2 3 4 5 6\n", "intensity");
    EXPECT_FALSE(without.bFieldFound);
    EXPECT_TRUE(without.fieldValues.empty());
}

TEST(ImportTextColumns, AHeaderMustNameEveryColumn) {
    pointcloud::PointCloud cloud;
    std::string error;
    const std::string text = "x y z intensity\n1 2 3\n";
    EXPECT_FALSE(pointcloud::readPointCloud("t.txt", text.data(), text.size(), cloud, error));
    EXPECT_EQ(error, "t.txt: line 2: the header names 4 columns, the line has 3 values");
}

} // namespace
