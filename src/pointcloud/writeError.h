// The error the LAZ and COPC writers raise: the output file and why it could not be written.
#pragma once

#include <stdexcept>
#include <string>

namespace pointcloud {

class WriteError : public std::runtime_error {
public:
    explicit WriteError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pointcloud
