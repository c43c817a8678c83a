// The error every reader raises on bad input: a message and where in the file it was found.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pointcloud {

class ReadError : public std::runtime_error {
public:
    // `where` is "line N", "byte N" or empty when the problem concerns the whole file.
    ReadError(const std::string& where, const std::string& message)
        : std::runtime_error(where.empty() ? message : where + ": " + message) {}

    static ReadError atLine(uint64_t line, const std::string& message) {
        return ReadError("line " + std::to_string(line), message);
    }
    static ReadError atByte(uint64_t offset, const std::string& message) {
        return ReadError("byte " + std::to_string(offset), message);
    }
};

} // namespace pointcloud
