// A LAS or LAZ file's points handed over a batch at a time, for writers that need not hold
// them all (the importer's COPC and LAZ outputs): opened and described first, then read in one
// pass, the file's pages given back behind the reading, so that memory stays bounded whatever
// the file's size.
#pragma once

#include "pointcloud/lasHeader.h"
#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/pointCloud.h"

#include "base/mappedFile.h"

#include <functional>
#include <string>

namespace pointcloud {

// Whether the file starts as a LAS file ("LASF"), LAZ and COPC files included.
bool isLasFile(const std::string& path);

// How a reading colours the points, chosen once every record has been seen: RGB when the format
// has it and any colour is set, otherwise grey from intensity, otherwise from classification.
struct LasColoring {
    enum Kind { None, Rgb, Intensity, Class } kind = None;
    double fullScale = 1;
    bool bBlankRgb = false; // the format has RGB, but every colour is black
};

class LasPointStream {
public:
    // A batch: points in the file's coordinates (with their colour values as a whole reading
    // gives them) and, one for one, their attributes.
    using Take =
        std::function<void(const std::vector<Point>& points, const std::vector<PointAttributes>&)>;

    // Opens and checks the file (its header, and for LAZ its compression record), and fills
    // `cloud` with what a whole reading gives but the points: the format, how coordinates are
    // stored, the coordinate system, the attributes the format has, notes. On failure returns
    // false with "PATH: [byte N: ]message".
    bool open(const std::string& path, PointCloud& cloud, std::string& error);

    uint64_t count() const { return header_.count; } // point records, as the header says
    Bounds headerBounds() const;                     // the points' bounds, as the header says
    const LasHeader& header() const { return header_; }

    // Reads every record once, handing over the kept points (those with finite coordinates) a
    // batch at a time, and counts them in `cloud` (read, skipped) as a whole reading does; at
    // the end says in `cloud` where the colours come from. Raises ReadError on damaged data
    // ("byte N: ..."), and when another program cut the file short meanwhile.
    void read(PointCloud& cloud, const Take& take, const Progress& progress = Progress());
    // Turns the raw colour values of points handed over into the colours a whole reading gives
    // them, by the colouring read() chose over every record.
    void colorPoints(std::vector<Point>& points) const;

private:
    base::MappedFile file_;
    LasHeader header_;
    laz::LaszipRecord laszip_; // of a LAZ file
    LasColoring coloring_;
};

} // namespace pointcloud
