// The colour scheme without a GL context: the modes' names, the ramp and palettes, the
// percentile range, the cycle of modes the clouds offer, hidden classes, and the legend's
// counts of classes.
#include "engine/colorScheme.h"
#include "engine/legend.h"
#include "engine/particleSystem.h"
#include "pointcloud/packedAttributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The number of a mode is also the place of its bit, the form in which cycle takes the modes on
// offer and Legend::availableModes gives them.
int bit(ColorMode mode) { return 1 << int(mode); }

TEST(ColorScheme, ModesAreNamedAndReadBack) {
    // Upper and lower case count the same, a space, hyphen or underscore may join the words, and
    // some modes have a second name, such as height for elevation.
    const struct {
        const char* text;
        bool bKnown;
        ColorMode mode;
    } cases[] = {
        {"rgb", true, ColorMode::Rgb},
        {"intensity", true, ColorMode::Intensity},
        {"elevation", true, ColorMode::Elevation},
        {"height", true, ColorMode::Elevation},
        {"classification", true, ColorMode::Classification},
        {"Class", true, ColorMode::Classification},
        {"return number", true, ColorMode::ReturnNumber},
        {"return-number", true, ColorMode::ReturnNumber},
        {"returns", true, ColorMode::ReturnNumber},
        {"gps time", true, ColorMode::GpsTime},
        {"gps_time", true, ColorMode::GpsTime},
        {"temperature", false, ColorMode::Rgb},
        {"", false, ColorMode::Rgb},
    };
    for (const auto& c : cases) {
        ColorMode mode = ColorMode::Rgb;
        EXPECT_EQ(parseColorMode(c.text, mode), c.bKnown) << c.text;
        if (c.bKnown) {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
    // Every mode's own name has to parse back to the same number, so a mode added without a
    // parsable name fails here.
    for (int i = 0; i < kColorModes; ++i) {
        ColorMode mode = ColorMode::Rgb;
        ASSERT_TRUE(parseColorMode(colorModeName(ColorMode(i)), mode));
        EXPECT_EQ(int(mode), i);
    }
}

// The ramp runs from dark violet to yellow, ever brighter, so its order reads in grey too; the
// standard classes and the return numbers have colours of their own.
TEST(ColorScheme, RampAndPalettes) {
    // The Rec. 709 weights for red, green and blue, which add up to 1; green counts most, so the
    // result is nearer to the brightness the eye sees than a plain mean.
    auto luminance = [](const std::array<float, 3>& c) {
        return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    double previous = -1;
    for (int i = 0; i <= 100; ++i) {
        const double l = luminance(rampColour(i / 100.0));
        EXPECT_GT(l, previous) << i;
        previous = l;
    }
    EXPECT_EQ(rampColour(-1), rampColour(0));
    EXPECT_EQ(rampColour(2), rampColour(1));
    EXPECT_LT(luminance(rampColour(0)), 0.1);
    EXPECT_GT(luminance(rampColour(1)), 0.8);
    // A set drops equal colours, so ten entries mean that the ten are all different.
    const std::set<std::array<float, 3>> standard = {
        classColour(1), classColour(2), classColour(3), classColour(4),  classColour(5),
        classColour(6), classColour(7), classColour(9), classColour(17), classColour(18)};
    EXPECT_EQ(standard.size(), 10u) << "each standard class has a colour of its own";
    EXPECT_STREQ(className(2), "Ground");
    EXPECT_STREQ(className(6), "Building");
    // A code without a name gives null, so a caller must test the result before printing it.
    EXPECT_EQ(className(40), nullptr);
    EXPECT_EQ(classColour(2)[0] > classColour(2)[2], true) << "ground is brown";
    EXPECT_GT(classColour(5)[1], classColour(5)[0]) << "vegetation is green";
    EXPECT_GT(classColour(9)[2], classColour(9)[0]) << "water is blue";
    const std::set<std::array<float, 3>> returns = {
        returnColour(1), returnColour(2), returnColour(3), returnColour(4), returnColour(5)};
    EXPECT_EQ(returns.size(), 5u);
    EXPECT_EQ(returnColour(9), returnColour(5)) << "5 and more share one";
}

TEST(ColorScheme, TheRangeIsThe2ndTo98thPercentile) {
    std::vector<double> values;
    for (int i = 0; i <= 1000; ++i) values.push_back(i);
    values.push_back(1e9); // an outlier does not stretch the range
    // A NaN has no place in a sorted order and must be left out. That leaves 1002 values with last
    // index 1001; 0.02 and 0.98 of it are 20.02 and 980.98, hence the expected 20 and 981.
    values.push_back(NAN);
    const std::array<double, 2> range = percentileRange(values);
    EXPECT_NEAR(range[0], 20, 1);
    EXPECT_NEAR(range[1], 981, 1);
    EXPECT_EQ(percentileRange({}), (std::array<double, 2>{0, 0}));
    const std::array<double, 2> sampled = percentileRange(values, 101);
    EXPECT_NEAR(sampled[0], 20, 15);
    EXPECT_NEAR(sampled[1], 980, 15);
}

TEST(ColorScheme, TheCycleVisitsTheModesOfferedInOrder) {
    ColorScheme scheme;
    const unsigned las = bit(ColorMode::Rgb) | bit(ColorMode::Intensity) |
                         bit(ColorMode::Elevation) | bit(ColorMode::Classification) |
                         bit(ColorMode::ReturnNumber) | bit(ColorMode::GpsTime);
    std::vector<ColorMode> seen;
    // The scheme starts at Rgb, so the first call gives Intensity; the sixth comes round to Rgb
    // and the seventh starts again.
    for (int i = 0; i < 7; ++i) seen.push_back(scheme.cycle(las));
    EXPECT_EQ(seen,
              (std::vector<ColorMode>{ColorMode::Intensity, ColorMode::Elevation,
                                      ColorMode::Classification, ColorMode::ReturnNumber,
                                      ColorMode::GpsTime, ColorMode::Rgb, ColorMode::Intensity}));
    const unsigned ply = bit(ColorMode::Rgb) | bit(ColorMode::Elevation);
    // The scheme stands at Intensity, which is not on offer here, and moves on to the next mode
    // that is.
    EXPECT_EQ(scheme.cycle(ply), ColorMode::Elevation);
    EXPECT_EQ(scheme.cycle(ply), ColorMode::Rgb);
    EXPECT_EQ(scheme.cycle(0), ColorMode::Rgb);
}

TEST(ColorScheme, NoiseIsHiddenUntilShownAndClassesCanBeChosen) {
    ColorScheme scheme;
    for (int code : {0, 1, 2, 6, 9, 17, 200}) EXPECT_TRUE(scheme.isShown(code)) << code;
    EXPECT_FALSE(scheme.isShown(7));
    EXPECT_FALSE(scheme.isShown(18));
    // toggleNoise returns whether noise is shown after the call. It acts on classes 7 and 18
    // together.
    EXPECT_TRUE(scheme.toggleNoise());
    EXPECT_TRUE(scheme.isShown(7) && scheme.isShown(18));
    EXPECT_FALSE(scheme.toggleNoise());
    scheme.showOnly({2, 6});
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(scheme.isShown(code), code == 2 || code == 6) << code;
    EXPECT_TRUE(scheme.toggleNoise()) << "n shows noise with the classes chosen";
    EXPECT_TRUE(scheme.isShown(7) && scheme.isShown(2) && !scheme.isShown(3));
}

// The legend counts the classes of every point of the visible clouds and takes the ramp's
// range from their values; the modes offered are those of the clouds' attributes.
TEST(ColorScheme, TheLegendCountsClassesAndSetsTheRange) {
    ParticleSystem cloud;
    cloud.coloring.bByAttributes = true;
    cloud.coloring.attributes = pointcloud::kIntensity | pointcloud::kClassification;
    const pointcloud::GpsSpan span;
    for (int i = 0; i < 1000; ++i) {
        pointcloud::PointAttributes a;
        // 600 points of class 2, then 300 of class 6, then 100 of the noise class 7. Intensity and
        // height rise with i, so the noise holds the highest values of both and would show in the
        // range if it were not left out.
        a.classification = uint8_t(i < 600 ? 2 : i < 900 ? 6 : 7);
        a.intensity = uint16_t(i);
        ParticleSystem::Particle p{Vector4<float>(0, float(i) / 100, 0, 1),
                                   Vector4<float>(1, 1, 1, 1), 0};
        pointcloud::packAttributes(a, span, p);
        cloud.particles.push_back(p);
    }
    ColorScheme scheme;
    scheme.setMode(ColorMode::Intensity);
    Legend legend;
    // update counts the classes of all points, hidden or not, but writes a range into the scheme
    // that comes from the shown points only.
    legend.update(scheme, {&cloud}, {}, 0);
    EXPECT_EQ(legend.classCounts(), (std::map<int, uint64_t>{{2, 600}, {6, 300}, {7, 100}}));
    EXPECT_EQ(legend.availableModes(),
              unsigned(bit(ColorMode::Rgb) | bit(ColorMode::Elevation) | bit(ColorMode::Intensity) |
                       bit(ColorMode::Classification)));
    // The noise (intensities 900 to 999) is hidden: the range spans the other 900 points.
    EXPECT_NEAR(scheme.range[0], 18, 1);
    EXPECT_NEAR(scheme.range[1], 881, 1);
    scheme.setMode(ColorMode::Elevation);
    // The range belongs to the mode, so it has to be taken anew after setMode. Height is i / 100,
    // so the ends are a hundredth of the earlier ones, and 0.011 allows for one step of 0.01.
    legend.update(scheme, {&cloud}, {}, 0);
    EXPECT_NEAR(scheme.range[0], 0.18, 0.011);
    EXPECT_NEAR(scheme.range[1], 8.81, 0.011);
}

} // namespace
