// Listing the files of a folder over POSIX directory reading.
#pragma once

#include <string>
#include <vector>

// Appends the names of the entries of `folder` that are not directories (nor links to
// directories), in the order the file system returns them. Returns false, appending nothing,
// when the folder cannot be opened.
bool listFiles(const char* folder, std::vector<std::string>& names);
inline bool listFiles(const std::string& folder, std::vector<std::string>& names) {
    return listFiles(folder.c_str(), names);
}
