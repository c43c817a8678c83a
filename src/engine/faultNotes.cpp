// Faults and notes said once, and the overlay's lines of them.
#include "engine/faultNotes.h"

void FaultNotes::say(const std::string& key, const std::string& line, std::FILE* out) {
    if (Entry* entry = find(key)) {
        entry->line = line;
        entry->bShown = true;
        return;
    }
    entries_.push_back({key, line, true});
    if (!out) return;
    // Standard output first, so that the two streams read in the order things happened.
    std::fflush(stdout);
    std::fprintf(out, "vellumin: %s\n", line.c_str());
    std::fflush(out);
}

void FaultNotes::withdraw(const std::string& key) {
    if (Entry* entry = find(key)) entry->bShown = false;
}

bool FaultNotes::has(const std::string& key) const {
    for (const Entry& entry : entries_)
        if (entry.key == key) return entry.bShown;
    return false;
}

std::vector<std::string> FaultNotes::shown() const {
    std::vector<std::string> lines;
    for (const Entry& entry : entries_)
        if (entry.bShown) lines.push_back(entry.line);
    return lines;
}

FaultNotes::Entry* FaultNotes::find(const std::string& key) {
    for (Entry& entry : entries_)
        if (entry.key == key) return &entry;
    return nullptr;
}
