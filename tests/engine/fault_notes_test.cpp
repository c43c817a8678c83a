// Faults and notes: each key printed once on its stream, however often it is said, and shown in
// the overlay with its latest line until it is withdrawn.
#include "engine/faultNotes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What was written to a temporary file.
std::string written(std::FILE* file) {
    // Going from writing to reading on one stream needs a flush or a reposition in between; the
    // rewind also makes the text start at the first byte written.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    return text;
}

} // namespace

TEST(FaultNotes, EachKeyIsPrintedOnceOnItsStreamAndShownWhileItHolds) {
    std::FILE* faults = std::tmpfile();
    std::FILE* notes = std::tmpfile();
    ASSERT_TRUE(faults && notes);
    {
        // The inner block ends this object's life before its two streams are read back and closed.
        FaultNotes said(faults, notes);
        for (int frame = 0; frame < 5; ++frame) {
            // The key stays the same while the text changes from 10 to 14 MB: the stream keeps the
            // first wording, the overlay the last.
            said.fault("a cache", "a.copc.laz: cache full: the view needs " +
                                      std::to_string(10 + frame) + " MB, --cache is 1 MB");
            said.note("empty", "no point of the classes 99");
        }
        EXPECT_EQ(said.shown(),
                  (std::vector<std::string>{"a.copc.laz: cache full: the view needs 14 MB, "
                                            "--cache is 1 MB",
                                            "no point of the classes 99"}));
        said.withdraw("a cache");
        EXPECT_FALSE(said.has("a cache"));
        EXPECT_TRUE(said.has("empty"));
        EXPECT_EQ(said.shown(), (std::vector<std::string>{"no point of the classes 99"}));
        // Said again after its withdrawal, the key returns to its old place ahead of "empty", but
        // its new text does not reach the stream.
        said.fault("a cache", "a.copc.laz: cache full again");
        said.fault("b cache", "b.copc.laz: cache full");
        // show() feeds the overlay alone: this line is in neither stream below.
        said.show("b parts", "b.copc.laz: 2 nodes left out");
        EXPECT_EQ(said.shown(), (std::vector<std::string>{
                                    "a.copc.laz: cache full again", "no point of the classes 99",
                                    "b.copc.laz: cache full", "b.copc.laz: 2 nodes left out"}));
    }
    EXPECT_EQ(written(faults), "vellumin: a.copc.laz: cache full: the view needs 10 MB, --cache "
                               "is 1 MB\nvellumin: b.copc.laz: cache full\n");
    EXPECT_EQ(written(notes), "vellumin: no point of the classes 99\n");
    std::fclose(faults);
    std::fclose(notes);
}
