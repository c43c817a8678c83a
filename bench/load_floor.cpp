// The floor of loading a scene: read the whole file and convert every particle number with
// std::from_chars straight into 36-byte records, with no XML reading at all. Prints the
// particle count and the checksum of the records so that the work cannot be skipped.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Record {
    float location[4];
    float color[4];
    float birth;
};

bool startsWith(const char* p, const char* end, const char* text, size_t length) {
    return size_t(end - p) >= length && std::memcmp(p, text, length) == 0;
}

// Converts n blank-separated numbers at p.
const char* numbers(const char* p, const char* end, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        while (p < end && *p == ' ') ++p;
        p = std::from_chars(p, end, out[i]).ptr;
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_floor SCENE-FILE\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    std::fseek(file, 0, SEEK_END);
    const size_t size = size_t(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<char[]> text(new char[size]); // not zero-filled: it is read over at once
    if (std::fread(text.get(), 1, size, file) != size) return 1;
    std::fclose(file);

    // One pass over the tags: a particle per "<particle>", its numbers after the value tags.
    std::vector<Record> records;
    records.reserve(size / 150);
    const char* p = text.get();
    const char* end = p + size;
    Record* record = nullptr;
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        if (startsWith(p, end, "particle>", 9)) {
            record = &records.emplace_back();
        } else if (!record) {
            continue;
        } else if (startsWith(p, end, "location>vec4f ", 15)) {
            p = numbers(p + 15, end, record->location, 4);
        } else if (startsWith(p, end, "color>vec4f ", 12)) {
            p = numbers(p + 12, end, record->color, 4);
        } else if (startsWith(p, end, "birth>float ", 12)) {
            p = numbers(p + 12, end, &record->birth, 1);
        }
    }
    double sum = 0;
    for (const Record& r : records) sum += double(r.location[0]) + r.birth;
    std::printf("%zu particles, checksum %.6g\n", records.size(), sum);
    return 0;
}
