// The viewer's command line: one optional folder, help, and usage errors.
#include "app/commandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ViewerCommandLine, OneOptionalFolderHelpAndUsageErrors) {
    const struct {
        std::vector<const char*> args;
        CommandLine::Action action;
        std::string folder, problem;
    } cases[] = {
        {{}, CommandLine::Run, "", ""},
        {{"scan/"}, CommandLine::Run, "scan/", ""},
        {{"--", "-odd"}, CommandLine::Run, "-odd", ""},
        {{"-"}, CommandLine::Run, "-", ""},
        {{"-h"}, CommandLine::Help, "", ""},
        {{"scan", "--help"}, CommandLine::Help, "scan", ""},
        {{"a", "b"}, CommandLine::UsageError, "a", "more than one folder given"},
        {{"-x"}, CommandLine::UsageError, "", "unknown option -x"},
        {{"--fullscreen", "scan"}, CommandLine::UsageError, "", "unknown option --fullscreen"},
        {{"--", "-h", "b"}, CommandLine::UsageError, "-h", "more than one folder given"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"vellumin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLine line = parseCommandLine(int(argv.size()), argv.data());
        std::string label;
        for (const char* a : c.args) label += std::string(a) + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.folder, c.folder);
        EXPECT_EQ(line.problem, c.problem);
    }
}

} // namespace
