// The XML section read with pugixml: the scans of `data3D`, their poses, limits and point
// prototypes, and the images of `images2D` counted.
#include "pointcloud/e57/layout.h"

#include "pointcloud/e57/pagedFile.h"
#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace pointcloud::e57 {
namespace {

// Prototypes nest structures; deeper than this is no point record but an attack on the stack.
constexpr int maxDepth = 32;

// Turns the parsed XML tree into a FileLayout, working down from read() through readScan() to each
// scan's pose, limits and prototype fields. Bounds, scales, limits and pose components go through
// realOf() and integerOf(), so blank text and malformed numbers are treated alike among them. The
// one member is the XML section's offset, needed to place errors in the file. The first element
// that cannot be followed raises a ReadError, so the caller gets a complete layout or none.
class LayoutReader {
public:
    explicit LayoutReader(uint64_t logical) : logical_(logical) {}

    FileLayout read(pugi::xml_node root) {
        FileLayout layout;
        // An absent data3D is a null node without children, so it gives zero scans, not an error.
        // The size before the append is the scan's index, which numbers scans from 0 in document
        // order.
        for (pugi::xml_node scan : elements(root.child("data3D")))
            layout.scans.push_back(readScan(scan, layout.scans.size()));
        for (pugi::xml_node image : elements(root.child("images2D"))) {
            (void)image; // only counted
            ++layout.imageCount;
        }
        return layout;
    }

private:
    // pugixml's children() can also return text and other nodes that are not elements, which would
    // otherwise be counted as scans, images or fields. A null parent gives an empty list, so
    // callers need not test for a missing section.
    static std::vector<pugi::xml_node> elements(pugi::xml_node parent) {
        std::vector<pugi::xml_node> children;
        for (pugi::xml_node child : parent.children())
            if (child.type() == pugi::node_element) children.push_back(child);
        return children;
    }

    // The byte of the file where a node's name starts.
    uint64_t byteOf(pugi::xml_node node) const {
        // offset_debug() is negative when pugixml has no position for the node. Zero then points
        // the message at the start of the XML section, where a cast negative would wrap to a huge
        // offset.
        const uint64_t offset = node.offset_debug() < 0 ? 0 : uint64_t(node.offset_debug());
        // The two offsets must be added before the conversion, because page checksums lie between
        // data bytes. With logical_ 1000 and offset 500, logical 1500 is 480 bytes into the second
        // page: physical 1024 + 480 = 1504.
        return PagedFile::physicalOf(logical_ + offset);
    }

    ReadError errorAt(pugi::xml_node node, const std::string& message) const {
        return ReadError::atByte(byteOf(node), message);
    }

    static std::string trimmed(const char* text) {
        std::string_view view(text);
        // The cast matters: std::isspace is undefined for negative values, which bytes of UTF-8
        // text are where char is signed.
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
            view.remove_prefix(1);
        while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back())))
            view.remove_suffix(1);
        return std::string(view);
    }

    // A number written in an attribute or element text; `fallback` when there is none.
    double realOf(pugi::xml_node node, const char* text, double fallback,
                  const std::string& what) const {
        const std::string token = trimmed(text);
        if (token.empty()) return fallback;
        double value = 0;
        // Finiteness is tested apart from parsing, so that no infinity or NaN can reach a scale, a
        // bound or a pose.
        if (scanNumber(token, value) != NumberStatus::Ok || !std::isfinite(value))
            throw errorAt(node, what + ": " + quoted(token) + " is not a finite number");
        return value;
    }

    // Parses a signed 64-bit integer that must fill the whole trimmed text; blank or missing text
    // gives `fallback`.
    int64_t integerOf(pugi::xml_node node, const char* text, int64_t fallback,
                      const std::string& what) const {
        const std::string token = trimmed(text);
        if (token.empty()) return fallback;
        int64_t value = 0;
        // std::from_chars takes no leading '+', so one is skipped here. "+5" reads as 5, while
        // "+-5" keeps its plus and is refused, as is a lone "+".
        const bool bPlus = token[0] == '+' && token.size() > 1 && token[1] != '-';
        const char* begin = token.data() + (bPlus ? 1 : 0);
        const char* end = token.data() + token.size();
        const auto [next, error] = std::from_chars(begin, end, value);
        // On overflow from_chars still consumes all the digits, so reaching the end tells a number
        // that is too large from one with junk behind it. "99999999999999999999" is reported here;
        // with an "x" appended it falls to the next test.
        if (error == std::errc::result_out_of_range && next == end)
            throw errorAt(node, what + " is wider than 64 bits: " + quoted(token) +
                                    " lies outside the 64-bit integers");
        // Stopping early is an error too: "12.5" parses as 12 and leaves ".5", which must not be
        // dropped silently.
        if (error != std::errc() || next != end)
            throw errorAt(node, what + ": " + quoted(token) + " is not a whole number");
        return value;
    }

    // The value of a numeric element (Integer, ScaledInteger or Float); empty text is 0.
    double valueOf(pugi::xml_node node, const std::string& what) const {
        const std::string type = node.attribute("type").value();
        if (type == "Integer") return double(integerOf(node, node.child_value(), 0, what));
        if (type == "Float") return realOf(node, node.child_value(), 0, what);
        // The text holds the stored integer, and the attributes turn it into the real value: text
        // 250 with scale 0.001 and offset 10 gives 10.25. Without the attributes the value is the
        // integer itself.
        if (type == "ScaledInteger")
            return double(integerOf(node, node.child_value(), 0, what)) *
                       realOf(node, node.attribute("scale").value(), 1, what + " scale") +
                   realOf(node, node.attribute("offset").value(), 0, what + " offset");
        throw errorAt(node, what + " is of type '" + type + "', not a number");
    }

    // A missing child counts as 0, so a translation that gives only z moves points along z alone.
    double childValue(pugi::xml_node parent, const char* name, const std::string& what) const {
        pugi::xml_node node = parent.child(name);
        return node ? valueOf(node, what + "/" + name) : 0;
    }

    // Parts that are absent keep Pose's defaults: no rotation element leaves the identity
    // quaternion, no translation element leaves zeros.
    Pose readPose(pugi::xml_node pose, const std::string& label) const {
        Pose result;
        if (!pose) return result;
        if (pugi::xml_node rotation = pose.child("rotation")) {
            const char* names[4] = {"w", "x", "y", "z"};
            double length = 0;
            for (int i = 0; i < 4; ++i) {
                result.rotation[i] = childValue(rotation, names[i], label + " pose/rotation");
                length += result.rotation[i] * result.rotation[i];
            }
            // A writer's rounding leaves the quaternion a little off unit length.
            length = std::sqrt(length);
            // The comparison is negated so that a NaN length would fail it as well. The finiteness
            // test catches components that are finite but whose squares overflow.
            if (!(length > 1e-6) || !std::isfinite(length))
                throw errorAt(rotation, label + ": its pose's rotation is not a rotation (a "
                                                "quaternion of length 0)");
            // Pose::matrix() is a rotation only for a unit quaternion, so the division must come
            // before the pose is used. For example, (2, 0, 0, 0) has length 2 and becomes the
            // identity (1, 0, 0, 0).
            for (double& q : result.rotation) q /= length;
        }
        if (pugi::xml_node translation = pose.child("translation")) {
            const char* names[3] = {"x", "y", "z"};
            for (int i = 0; i < 3; ++i)
                result.translation[i] =
                    childValue(translation, names[i], label + " pose/translation");
        }
        return result;
    }

    Limits readLimits(pugi::xml_node limits, const char* low, const char* high,
                      const std::string& what) const {
        Limits result;
        // The upper bound decides whether limits were given at all; a missing lower bound then
        // reads as 0 through childValue().
        if (!limits || !limits.child(high)) return result;
        result.minimum = childValue(limits, low, what);
        result.maximum = childValue(limits, high, what);
        // Equal or reversed bounds leave the range unknown, since an empty range cannot be
        // stretched to 0..1: 0 to 65535 is known, 5 to 5 is not.
        result.bKnown = result.maximum > result.minimum;
        return result;
    }

    Field readField(pugi::xml_node node, const std::string& name, const std::string& type,
                    const std::string& label) const {
        Field field;
        field.name = name;
        const std::string what = label + " field '" + name + "'";
        if (type == "Float") {
            const std::string precision = node.attribute("precision").value();
            if (precision != "" && precision != "single" && precision != "double")
                throw errorAt(node, what + " has the unknown precision " + quoted(precision));
            field.bSingle = precision == "single";
            // The fallback bounds follow the precision, so a single field without bounds spans
            // what a float can hold. A missing precision attribute means double.
            const double widest =
                field.bSingle ? double(std::numeric_limits<float>::max()) : field.floatMaximum;
            field.floatMinimum = realOf(node, node.attribute("minimum").value(), -widest, what);
            field.floatMaximum = realOf(node, node.attribute("maximum").value(), widest, what);
            return field;
        }
        // addFields() passes only the three numeric types, so what is neither Float nor Integer
        // here is a ScaledInteger.
        field.kind = type == "Integer" ? FieldKind::Integer : FieldKind::ScaledInteger;
        // Both bounds are stored integers, before scale and offset. A missing one falls back to
        // the field's default, the end of the 64-bit range.
        field.minimum =
            integerOf(node, node.attribute("minimum").value(), field.minimum, what + " minimum");
        field.maximum =
            integerOf(node, node.attribute("maximum").value(), field.maximum, what + " maximum");
        // Equal bounds pass: such a field holds one constant value.
        if (field.minimum > field.maximum)
            throw errorAt(node, what + " has its minimum above its maximum");
        if (field.kind == FieldKind::ScaledInteger) {
            field.scale = realOf(node, node.attribute("scale").value(), 1, what + " scale");
            field.offset = realOf(node, node.attribute("offset").value(), 0, what + " offset");
        }
        return field;
    }

    // The terminal fields under `node`, depth first: the order of the bytestreams.
    void addFields(pugi::xml_node node, const std::string& path, int depth,
                   const std::string& label, std::vector<Field>& fields) const {
        // The prototype's own children are at depth 0, so depth 32 is still read and 33 is refused
        // before it recurses further.
        if (depth > maxDepth)
            throw errorAt(node, label + ": the point prototype nests deeper than " +
                                    std::to_string(maxDepth) + " levels");
        for (pugi::xml_node child : elements(node)) {
            const std::string name = path.empty() ? child.name() : path + "/" + child.name();
            const std::string type = child.attribute("type").value();
            // Containers add no field themselves, only their name to the path: an element "b"
            // inside a structure "a" becomes "a/b". Recursing at once, in document order, keeps
            // each field's index equal to that of its bytestream.
            if (type == "Structure" || type == "Vector")
                addFields(child, name, depth + 1, label, fields);
            else if (type == "Integer" || type == "ScaledInteger" || type == "Float")
                fields.push_back(readField(child, name, type, label));
            else if (type == "String")
                throw errorAt(child, label + " field '" + name +
                                         "' holds text, which point records here cannot");
            else
                throw errorAt(child,
                              label + " field '" + name + "' has the unknown type " + quoted(type));
        }
    }

    // Unlike the optional numbers, these attributes have no fallback: a missing one reads as empty
    // text and is an error.
    uint64_t countOf(pugi::xml_node points, const char* attribute, const std::string& what) const {
        const std::string token = trimmed(points.attribute(attribute).value());
        uint64_t value = 0;
        if (token.empty() || !parseUnsigned(token, value))
            throw errorAt(points, what + ": its " + attribute + " " + quoted(token) +
                                      " is not a whole number");
        return value;
    }

    ScanLayout readScan(pugi::xml_node scan, size_t index) const {
        ScanLayout layout;
        layout.index = index;
        layout.name = scan.child("name").child_value();
        layout.guid = scan.child("guid").child_value();
        // Messages name a scan by its index, because the name element may be missing.
        const std::string label = "scan " + std::to_string(index);
        layout.elementByte = byteOf(scan);
        layout.pose = readPose(scan.child("pose"), label);
        pugi::xml_node points = scan.child("points");
        if (!points || std::string(points.attribute("type").value()) != "CompressedVector")
            throw errorAt(scan, label + " has no points (a 'points' compressed vector)");
        layout.sectionOffset = countOf(points, "fileOffset", label);
        layout.recordCount = countOf(points, "recordCount", label);
        // A missing prototype is a null node that adds no fields, so the test below catches it
        // along with an empty one.
        addFields(points.child("prototype"), "", 0, label, layout.fields);
        if (layout.fields.empty())
            throw errorAt(points, label + " has no fields in its point prototype");
        pugi::xml_node colors = scan.child("colorLimits");
        layout.red = readLimits(colors, "colorRedMinimum", "colorRedMaximum", label);
        layout.green = readLimits(colors, "colorGreenMinimum", "colorGreenMaximum", label);
        layout.blue = readLimits(colors, "colorBlueMinimum", "colorBlueMaximum", label);
        layout.intensity = readLimits(scan.child("intensityLimits"), "intensityMinimum",
                                      "intensityMaximum", label);
        return layout;
    }

    // Logical offset of the XML section's first byte, to which node offsets are added.
    uint64_t logical_;
};

} // namespace

// Expects a unit quaternion, which readPose() ensures. With w = z = √½, a quarter turn about z,
// m[0] is 0, m[1] is -1 and m[3] is 1, so the x axis lands on the y axis.
void Pose::matrix(double m[9]) const {
    const double w = rotation[0], x = rotation[1], y = rotation[2], z = rotation[3];
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
}

// Parsing in place overwrites `xml`, and the document's strings point into it, so the buffer must
// outlive the document. The layout returned holds its own std::string copies and does not depend
// on the buffer.
FileLayout readLayout(char* xml, size_t size, uint64_t logical) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(xml, size, pugi::parse_default, pugi::encoding_utf8);
    // parsed.offset counts from the start of the buffer, so it becomes a byte of the file as node
    // offsets do.
    if (!parsed)
        throw ReadError::atByte(PagedFile::physicalOf(logical + uint64_t(parsed.offset)),
                                std::string("the XML section is malformed: ") +
                                    parsed.description());
    pugi::xml_node root = document.child("e57Root");
    if (!root)
        throw ReadError::atByte(PagedFile::physicalOf(logical),
                                "the XML section has no e57Root element");
    return LayoutReader(logical).read(root);
}

} // namespace pointcloud::e57
