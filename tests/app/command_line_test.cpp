// The viewer's command line: one folder or files, the reading options, help, and usage errors.
#include "app/commandLine.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h> // Required for: chdir()
#include <vector>

namespace {

// Puts the program's name in front, so argc counts it and a test lists only what a user would
// type: parse({"-h"}) passes argc 2. The array has no null pointer at its end, so argc alone
// bounds it.
CommandLine parse(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"vellumin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseCommandLine(int(argv.size()), argv.data());
}

TEST(ViewerCommandLine, AFolderOrFilesHelpAndUsageErrors) {
    // The cases name these folders by relative paths, so the test relies on the scratch folder
    // being the current directory while they run. No a.ply or b.laz is written: a name that is not
    // a folder is expected among the files, whether or not it exists.
    ScratchFolder folder;
    folder.write("scan/velluminData.xml", "<scene/>");
    folder.write("other/velluminData.xml", "<scene/>");
    // A name starting with a dash is read as an option unless "--" comes before it, so this folder
    // can be given only as in the case {"--", "-odd"}.
    folder.write("-odd/velluminData.xml", "<scene/>");
    using Files = std::vector<std::string>;
    // Folder and files are checked on errors too, and then hold what was collected up to the
    // error. {"a.ply", "--max-points"} still lists a.ply, while {"--fullscreen", "scan"} leaves
    // the folder empty because parsing ends at the unknown option.
    const struct {
        std::vector<const char*> args;
        CommandLine::Action action;
        std::string folder;
        Files files;
        // The exact message, empty for Run and Help, so a change of wording in the parser has to
        // be repeated here.
        std::string problem;
    } cases[] = {
        {{}, CommandLine::Run, "", {}, ""},
        {{"scan/"}, CommandLine::Run, "scan/", {}, ""},
        {{"--", "-odd"}, CommandLine::Run, "-odd", {}, ""},
        {{"a.ply", "b.laz"}, CommandLine::Run, "", {"a.ply", "b.laz"}, ""},
        {{"https://h/a.copc.laz?sig=x", "b.laz"},
         CommandLine::Run,
         "",
         {"https://h/a.copc.laz?sig=x", "b.laz"},
         ""},
        {{"--", "-h", "a.ply"}, CommandLine::Run, "", {"-h", "a.ply"}, ""},
        {{"-"}, CommandLine::Run, "", {"-"}, ""},
        {{"-h"}, CommandLine::Help, "", {}, ""},
        {{"scan", "--help"}, CommandLine::Help, "scan", {}, ""},
        {{"scan", "other"}, CommandLine::UsageError, "scan", {}, "more than one folder given"},
        {{"scan", "a.ply"},
         CommandLine::UsageError,
         "scan",
         {"a.ply"},
         "a folder and files given: open either one folder or files"},
        {{"a.ply", "scan"},
         CommandLine::UsageError,
         "scan",
         {"a.ply"},
         "a folder and files given: open either one folder or files"},
        {{"scan", "--view", "top"},
         CommandLine::UsageError,
         "scan",
         {},
         "--view, --camera and --ortho are for files: a scene folder starts in the orbit"},
        {{""}, CommandLine::UsageError, "", {}, "an empty argument names no folder or file"},
        {{"-x"}, CommandLine::UsageError, "", {}, "unknown option -x"},
        {{"--fullscreen", "scan"}, CommandLine::UsageError, "", {}, "unknown option --fullscreen"},
        {{"--frame", "side", "a.ply"},
         CommandLine::UsageError,
         "",
         {},
         "--frame needs joint, each or none"},
        {{"a.ply", "--max-points"},
         CommandLine::UsageError,
         "",
         {"a.ply"},
         "--max-points needs a whole number greater than 0"},
    };
    for (const auto& c : cases) {
        std::string label;
        // Joins the arguments for the failure message, as all the rows fail at the same source
        // lines: {"scan", "--view", "top"} is shown as "scan --view top ".
        for (const char* a : c.args) label += std::string(a) + " ";
        SCOPED_TRACE(label);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.folder, c.folder);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.problem, c.problem);
    }
}

// The reading options are the importer's, read by the same parser.
TEST(ViewerCommandLine, ReadingOptionsAreTakenWithTheirValues) {
    // The file stands between the options on purpose, as options may come before and after it.
    // "-y" starts with a dash but must be taken as the value of --up, not as an option of its own.
    const CommandLine line = parse({"--up", "-y", "--frame", "none", "scan.ply", "--max-points",
                                    "5000", "--color", "0.5,1,0", "--color-by", "intensity"});
    // An assertion rather than an expectation: after a usage error the fields below would only add
    // misleading failures, and the printed problem tells the cause.
    ASSERT_EQ(line.action, CommandLine::Run) << line.problem;
    // Just one file, which also shows that values such as "none" and "5000" were used up by their
    // options and not taken for file names.
    EXPECT_EQ(line.files, std::vector<std::string>{"scan.ply"});
    EXPECT_TRUE(line.reading.bUpGiven);
    EXPECT_EQ(line.reading.up, pointcloud::Axis::NegY);
    EXPECT_EQ(line.reading.frame, pointcloud::FrameMode::None);
    EXPECT_EQ(line.reading.maxPoints, 5000u);
    EXPECT_TRUE(line.reading.bColor);
    // 0.5 and 1 have exact binary forms, so comparing for equality needs no tolerance.
    EXPECT_EQ(line.reading.color[0], 0.5f);
    EXPECT_EQ(line.reading.color[1], 1.0f);
    EXPECT_EQ(line.reading.colorBy, "intensity");
    // The short spellings end in the same fields as the long ones: --keep-coordinates gives the
    // frame mode that "--frame none" gave above.
    const CommandLine zUp = parse({"--z-up", "--keep-coordinates", "scan.las"});
    EXPECT_EQ(zUp.reading.up, pointcloud::Axis::Z);
    EXPECT_EQ(zUp.reading.frame, pointcloud::FrameMode::None);
}

// Shared by every malformed --camera row further down: five or seven numbers, an empty field, nan,
// and "1,2,3,1,2,3", where the eye equals the point looked at and so leaves no viewing direction.
const char* const kCameraProblem =
    "--camera needs EX,EY,EZ,TX,TY,TZ: six numbers, the eye apart from the point looked at";

TEST(ViewerCommandLine, TheCameraOptions) {
    // --view, --ortho and --orbit may be combined; only --view together with --camera is refused,
    // in the last row of the error table below.
    const CommandLine line =
        parse({"--view", "iso", "--ortho", "--point-size", "2.5", "--orbit", "scan.las"});
    ASSERT_EQ(line.action, CommandLine::Run) << line.problem;
    // Must be an assertion, because reading an optional that holds no value, as the next line
    // would, is undefined behaviour.
    ASSERT_TRUE(line.camera.view.has_value());
    EXPECT_EQ(*line.camera.view, camera::View::Iso);
    EXPECT_TRUE(line.camera.bOrthographic);
    EXPECT_TRUE(line.camera.bOrbit);
    EXPECT_EQ(line.camera.pointSize, 2.5f);
    // Mixes a fraction, a minus sign and exponents in one list. The minus sign is inside the
    // value, so the argument itself does not start with a dash.
    const CommandLine placed = parse({"--camera", "500000.5,-4e6,12,1,2,3e2", "scan.las"});
    ASSERT_EQ(placed.action, CommandLine::Run) << placed.problem;
    ASSERT_TRUE(placed.camera.camera.has_value());
    // Eye first, then the point looked at; 3e2 reads as 300. All six numbers are exact in a
    // double, so the arrays can be compared directly.
    const std::array<double, 6> expected = {500000.5, -4e6, 12, 1, 2, 300};
    EXPECT_EQ(*placed.camera.camera, expected);
    const CommandLine plain = parse({"scan.las"});
    // In this expression an optional counts as true when it holds a value, whatever that value is,
    // so neither a view nor a camera may be set by default.
    EXPECT_FALSE(plain.camera.view || plain.camera.camera || plain.camera.bOrthographic ||
                 plain.camera.bOrbit);
    EXPECT_EQ(plain.camera.pointSize, 1.0f);
}

TEST(ViewerCommandLine, ViewerOptionsAndTheirErrors) {
    // Every value here differs from the default checked further down, so an option that is
    // accepted but not stored cannot pass unnoticed.
    const CommandLine line =
        parse({"--budget", "500000", "--fps", "60", "--edl", "--edl-strength", "2.5",
               "--edl-radius", "3", "--snapshot", "s.png", "--size", "640x480", "--connections",
               "2", "--cacert", "ca.pem", "scan.las"});
    ASSERT_EQ(line.action, CommandLine::Run) << line.problem;
    // The budget is a kind plus a number: a count selects Fixed and fills budgetPoints, "off"
    // selects Off, and without the option it is Adaptive.
    EXPECT_EQ(line.budget, CommandLine::Budget::Fixed);
    EXPECT_EQ(line.budgetPoints, 500000u);
    EXPECT_EQ(line.fps, 60);
    EXPECT_TRUE(line.bEdl);
    EXPECT_EQ(line.edlStrength, 2.5f);
    EXPECT_EQ(line.edlRadius, 3.0f);
    EXPECT_EQ(line.snapshot, "s.png");
    EXPECT_EQ(line.width, 640);
    EXPECT_EQ(line.height, 480);
    EXPECT_EQ(line.connections, 2);
    EXPECT_EQ(line.caFile, "ca.pem");
    EXPECT_EQ(parse({"--budget", "off"}).budget, CommandLine::Budget::Off);
    const CommandLine plain = parse({"scan.las"});
    EXPECT_EQ(plain.budget, CommandLine::Budget::Adaptive);
    EXPECT_EQ(plain.fps, 30);
    EXPECT_FALSE(plain.bEdl);
    EXPECT_EQ(plain.edlStrength, 1.0f);
    // The f suffix matters: 1.4 has no exact binary form, so a float holding it is not equal to
    // the double 1.4.
    EXPECT_EQ(plain.edlRadius, 1.4f);
    EXPECT_EQ(plain.width, 1024);
    EXPECT_EQ(plain.height, 768);
    EXPECT_EQ(plain.connections, 6);
    EXPECT_EQ(plain.caFile, "");
    // A missing, malformed or out-of-range value gives one message per option. Rows sit outside
    // the limits (0 and 65 for 1 to 64) or carry trailing text ("2px", "640x480x2"). ".png" and
    // "out/.png" have the right ending but no name before it.
    const struct {
        std::vector<const char*> args;
        const char* problem;
    } bad[] = {
        {{"--budget", "-5"}, "--budget needs a number of points or off"},
        {{"--budget"}, "--budget needs a number of points or off"},
        {{"--fps", "0"}, "--fps needs a frame rate from 1 to 1000"},
        {{"--fps", "fast"}, "--fps needs a frame rate from 1 to 1000"},
        {{"--edl-strength", "-1"}, "--edl-strength needs a number from 0 to 10"},
        {{"--edl-strength"}, "--edl-strength needs a number from 0 to 10"},
        {{"--edl-radius", "0.2"}, "--edl-radius needs pixels from 0.5 to 10"},
        {{"--edl-radius", "2px"}, "--edl-radius needs pixels from 0.5 to 10"},
        {{"--snapshot"}, "--snapshot needs a file name ending in .png"},
        {{"--snapshot", "bunny.pcd"}, "--snapshot needs a file name ending in .png"},
        {{"--snapshot", "notes.txt"}, "--snapshot needs a file name ending in .png"},
        {{"--snapshot", ".png"}, "--snapshot needs a file name ending in .png"},
        {{"--snapshot", "out/.png"}, "--snapshot needs a file name ending in .png"},
        {{"--size", "640"}, "--size needs WIDTHxHEIGHT, e.g. 1600x1200"},
        {{"--size", "0x480"}, "--size needs WIDTHxHEIGHT, e.g. 1600x1200"},
        {{"--size", "640x480x2"}, "--size needs WIDTHxHEIGHT, e.g. 1600x1200"},
        {{"--connections", "0"}, "--connections needs a number from 1 to 64"},
        {{"--connections", "65"}, "--connections needs a number from 1 to 64"},
        {{"--connections"}, "--connections needs a number from 1 to 64"},
        {{"--cacert"}, "--cacert needs a certificate file"},
        {{"--view", "north"}, "--view needs top, front, right, back, left, bottom or iso"},
        {{"--view"}, "--view needs top, front, right, back, left, bottom or iso"},
        {{"--camera", "1,2,3,4,5"}, kCameraProblem},
        {{"--camera", "1,2,3,4,5,6,7"}, kCameraProblem},
        {{"--camera", "1,2,3,1,2,3"}, kCameraProblem},
        {{"--camera", "1,2,3,4,5,nan"}, kCameraProblem},
        {{"--camera", "1,,3,4,5,6"}, kCameraProblem},
        {{"--point-size", "0.1"}, "--point-size needs a number from 0.25 to 8"},
        {{"--point-size", "big"}, "--point-size needs a number from 0.25 to 8"},
        {{"--view", "top", "--camera", "1,2,3,4,5,6", "scan.las"},
         "--view and --camera both place the camera: give one"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.problem);
        const CommandLine wrong = parse(c.args);
        EXPECT_EQ(wrong.action, CommandLine::UsageError);
        EXPECT_EQ(wrong.problem, c.problem);
    }
}

// What --snapshot may write over, decided before any file is read or any window opens.
TEST(ViewerCommandLine, ASnapshotNeverOverwritesAFileOpenedOrAFileThatIsNotAPicture) {
    ScratchFolder folder;
    // The eight signature bytes that open every PNG file and four more, 12 in all. They make
    // old.png count as a picture, which may be replaced.
    const std::string png("\x89PNG\r\n\x1a\nrest", 12);
    folder.write("scan.xyz", "0 0 0\n1 1 1\n");
    folder.write("scan.png", "0 0 0\n1 1 1\n"); // a point cloud with an odd name
    // The upper-case ending is accepted as a picture's name, so this file is refused for its
    // contents, with a different message.
    folder.write("notes.PNG", "not a picture");
    folder.write("old.png", png);
    // Writing a file inside it makes folder.png a folder, although its name looks like a
    // picture's.
    folder.write("folder.png/x", "");
    folder.write("scene/velluminData.xml", "<scene/>");
    // Taken before the first case, because a case that opens the scene folder changes the current
    // directory; it is needed both for the expected path and for the way back.
    const std::string here = std::filesystem::current_path().string();
    // A second spelling of scan.png: from /tmp/abc it is "../abc/scan.png". Its text differs from
    // "./scan.png", so the match is found only by comparing the files meant, not the names.
    const std::string sideways = "../" + here.substr(here.rfind('/') + 1) + "/scan.png";
    const struct {
        std::vector<std::string> args;
        // 1 reports a refusal; a negative status means the start goes on, and only then is the
        // snapshot path checked.
        int status;
        std::string error;
    } cases[] = {
        {{"--snapshot", "scan.png", "scan.png"},
         1,
         "vellumin: will not write the picture over scan.png: it is one of the files being "
         "opened\n"},
        {{"--snapshot", "./scan.png", "scan.xyz", sideways},
         1,
         "vellumin: will not write the picture over ./scan.png: it is one of the files being "
         "opened\n"},
        {{"--snapshot", "notes.PNG", "scan.xyz"},
         1,
         "vellumin: will not write the picture over notes.PNG: a file that is not a PNG picture "
         "is there; it is kept\n"},
        {{"--snapshot", "folder.png", "scan.xyz"},
         1,
         "vellumin: will not write the picture over folder.png: it is a folder\n"},
        {{"--snapshot", "out.png", "scene"}, -1, ""},
        {{"--snapshot", "old.png", "scene"}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The call takes non-const pointers, hence the casts, but nothing may be written through
        // them: the first points to a string literal, the others into the const strings of the
        // table, which outlive the call.
        std::vector<char*> argv = {const_cast<char*>("vellumin")};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        ViewerStart start;
        // Descriptor 2 is standard error. The capture has to exist before the call, or the message
        // would be missed.
        OutputCapture err(2);
        EXPECT_EQ(applyCommandLine(int(argv.size()), argv.data(), start), c.status);
        EXPECT_EQ(err.text(), c.error);
        if (c.status < 0) {
            // The scene folder is entered, but the picture stays where the shell meant it.
            EXPECT_EQ(start.line.snapshotPath, here + "/" + c.args[1]);
            // Returns from the scene folder; otherwise the relative names of the next row and of
            // the reads after the loop would be looked up inside it.
            ASSERT_EQ(chdir(here.c_str()), 0);
        }
    }
    EXPECT_EQ(readFile("scan.png"), "0 0 0\n1 1 1\n");
    EXPECT_EQ(readFile("notes.PNG"), "not a picture");
    // Unchanged even though replacing it was allowed: applying the command line only decides about
    // the picture and does not write it.
    EXPECT_EQ(readFile("old.png"), png);
}

TEST(ViewerCommandLine, HelpNamesTheFilesTheReadingOptionsAndTheControls) {
    const std::string help = helpText();
    // Single-letter keys are searched with the blanks that follow them, as in "e  ", since a bare
    // letter would be found in almost any text.
    for (const char* part : {"usage: vellumin [options] [FOLDER | FILE...]",
                             "--max-points N",
                             "--color-by FIELD",
                             "--budget N|off",
                             "--fps N",
                             "--edl",
                             "--edl-strength S",
                             "--edl-radius R",
                             "--snapshot FILE.png",
                             "--size WxH",
                             "--connections N",
                             "--cacert FILE",
                             "https://",
                             "Delete, Backspace",
                             "e  ",
                             "F12",
                             "Esc, End",
                             "--orbit",
                             "--view VIEW",
                             "--ortho",
                             "--camera EX,EY,EZ,TX,TY,TZ",
                             "--point-size F",
                             "left-drag",
                             "right-drag",
                             "wheel",
                             "double-click",
                             "1 2 3 4 5 6 7",
                             "Home",
                             "v  ",
                             "+ -",
                             "h  ",
                             "[ ]"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

} // namespace
