// What the viewer tells its user of faults and empty results: each said once, as a line on
// standard error (faults) or standard output (notes), and kept in the overlay while it holds.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class FaultNotes {
public:
    explicit FaultNotes(std::FILE* faults = stderr, std::FILE* notes = stdout)
        : faults_(faults), notes_(notes) {}

    // Says `line` under `key`: "vellumin: LINE" on standard error the first time the key is
    // said, and the overlay shows the line (the latest said under the key) until withdrawn.
    void fault(const std::string& key, const std::string& line) { say(key, line, faults_); }
    // The same on standard output, for what is not a fault (a window left empty by a choice).
    void note(const std::string& key, const std::string& line) { say(key, line, notes_); }
    // Shows `line` under `key` in the overlay alone, for what the caller has printed itself.
    void show(const std::string& key, const std::string& line) { say(key, line, nullptr); }
    // Takes the key's line out of the overlay; said again, it shows again, but is not printed.
    void withdraw(const std::string& key);
    bool has(const std::string& key) const;
    // The overlay's lines, in the order their keys were first said.
    std::vector<std::string> shown() const;

private:
    struct Entry {
        std::string key, line;
        bool bShown = true;
    };
    void say(const std::string& key, const std::string& line, std::FILE* out);
    Entry* find(const std::string& key);

    std::FILE* faults_;
    std::FILE* notes_;
    std::vector<Entry> entries_;
};
