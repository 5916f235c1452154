#include "cli_options.h"

#include <gtest/gtest.h>

#include "case_names.h"

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

struct CliRun {
    std::optional<int> code;
    std::string output;
};

CliRun run_cli(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::ostringstream out;
    auto code = tessary::handle_cli_options(static_cast<int>(arguments.size()), argv.data(), out);
    return {code, out.str()};
}

enum class Answer { none, help, version };

struct Case {
    std::vector<std::string> arguments;
    Answer answer;
    const char* reason;
};

class CliOptions : public testing::TestWithParam<Case> {};

TEST_P(CliOptions, AnswersOnlyTheInformationalOptions)
{
    const auto& c = GetParam();
    auto result = run_cli(c.arguments);
    switch (c.answer) {
    case Answer::none:
        EXPECT_EQ(result.code, std::nullopt) << c.reason;
        EXPECT_EQ(result.output, "") << c.reason;
        break;
    case Answer::help:
        EXPECT_EQ(result.code, 0) << c.reason;
        EXPECT_EQ(result.output.rfind("Usage: tessary", 0), 0u) << c.reason << "\n" << result.output;
        break;
    case Answer::version:
        EXPECT_EQ(result.code, 0) << c.reason;
        EXPECT_EQ(result.output, "Tessary 1.2.1\n") << c.reason;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CliOptions,
    testing::Values(Case{{"tessary"}, Answer::none, "no arguments: the window opens"},
                    Case{
                        {"tessary", "notes.md", "--edit", "--zoom=1.5"}, Answer::none, "launch arguments are not ours"},
                    Case{{"tessary", "--help"}, Answer::help, "plain --help"},
                    Case{{"tessary", "--version"}, Answer::version, "plain --version"},
                    Case{{"tessary", "notes.md", "--version"}, Answer::version, "position does not matter"},
                    Case{{"tessary", "--version", "--help"}, Answer::version, "the first informational option wins"},
                    Case{{"tessary", "--help", "--version"}, Answer::help, "the first informational option wins"},
                    Case{{"--help"}, Answer::none, "the program's own path never counts"},
                    Case{{"tessary", "--HELP", "--Version"}, Answer::none, "matched case-sensitively, like --edit"},
                    Case{{"tessary", "--help=all", "--version2", "-h"}, Answer::none, "whole arguments only"},
                    Case{{"tessary", "", "--version"}, Answer::version, "an empty argument is skipped"}),
    tessary::test_names::ByReason());

TEST(CliOptionsUsage, NamesTheDocumentAndBothStartOptions)
{
    auto result = run_cli({"tessary", "--help"});
    for (const char* part : {"DOCUMENT.md", "--edit", "--zoom=FACTOR", "--version"}) {
        EXPECT_NE(result.output.find(part), std::string::npos) << part << " missing from:\n" << result.output;
    }
}

// A stream buffer that refuses every byte, like a standard output that was
// closed or whose disk is full.
class RefusingBuffer : public std::streambuf {
protected:
    // Both ways of writing are refused: single characters arrive in overflow, blocks in xsputn.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CliOptionsFailure, UnwritableOutputIsNotSuccess)
{
    for (const char* option : {"--help", "--version"}) {
        RefusingBuffer buffer;
        std::ostream out(&buffer);
        std::string program = "tessary";
        std::string argument = option;
        char* argv[] = {program.data(), argument.data(), nullptr};
        EXPECT_EQ(tessary::handle_cli_options(2, argv, out), 1) << option;
    }
}

}  // namespace
