// Temporary files and folders carry the id of the process that made them, "NAME-PID-XXXXXX", so
// that a later run can tell those a process left behind when it was killed (its id no longer
// running) from those of a process still at work, and remove them.
#pragma once

#include <string>

namespace base {

// Removes the files in the folder at `path`, then the folder.
void removeFolderOfFiles(const std::string& path);

// The mkstemp or mkdtemp pattern of a temporary file or folder: `stem` + "-PID-XXXXXX".
std::string temporaryPattern(const std::string& stem);

// Removes the entries of `folder` that a process now gone made by temporaryPattern(`stem`):
// files, and folders of files. Entries of running processes, and any other name, stay.
void removeLeftovers(const std::string& folder, const std::string& stem);
// The same for the temporary files of `path`, temporaryPattern(path + ".tmp"), beside it.
void removeTemporariesOf(const std::string& path);

} // namespace base
