#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/updater/installer_arguments.h"
#include "services/updater/installer_kind.h"

namespace velko::updater {
namespace {

using Strings = std::vector<std::string>;

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(InstallerKind, IsToldByTheFirstBytes) {
    struct Case {
        std::vector<uint8_t> content;
        ContentKind kind;
    } cases[] = {
        {bytes({0x50, 0x4B, 0x03, 0x04}), ContentKind::Zip},
        {bytes({0x50, 0x4B, 0x05, 0x06, 0}), ContentKind::Zip},
        {bytes({0x50, 0x4B, 0x07, 0x08}), ContentKind::Zip},
        {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), ContentKind::Zip},
        {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), ContentKind::None},
        {bytes({0x50, 0x4B, 0x03}), ContentKind::None},
        {bytes({0x50, 0x4B, 0x01, 0x02}), ContentKind::None},
        {bytes({0x4D, 0x5A}), ContentKind::Nsis},
        {bytes({0x4D, 0x5A, 0x50, 0x4B, 0x03, 0x04}), ContentKind::Nsis},  // whatever follows
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), ContentKind::Msi},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), ContentKind::None},
        {bytes({0x4D}), ContentKind::None},
        {bytes({}), ContentKind::None},
        {bytes({0x7F, 'E', 'L', 'F'}), ContentKind::None},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(content_kind(cases[i].content), cases[i].kind) << i;
}

TEST(QuoteNsisArgument, FollowsTheWindowsRuleWithSlashesQuoted) {
    struct Case {
        std::string argument;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {"/flag", R"("/flag")"},
        {"a/b", R"("a/b")"},
        {R"(a"b)", R"(a\"b)"},
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
        {R"(C:\dir\)", R"(C:\dir\)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(say "hi" now)", R"("say \"hi\" now")"},
        {R"(back\slash)", R"(back\slash)"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_nsis_argument(c.argument), c.written) << c.argument;
}

// Whatever the argument, splitting its written form by the Windows rules gives it back.
TEST(QuoteNsisArgument, SplittingTheWrittenFormGivesTheArgumentsBack) {
    Strings arguments = {"plain", "", "two words", "/flag", R"(a"b)", R"(C:\dir with space\)", R"(a\\"b)",
                         R"(\\server\share\)", "\"\"", R"(end\)", "x\ty", "héllo wörld"};
    Strings written;
    for (const std::string& argument : arguments) written.push_back(quote_nsis_argument(argument));
    EXPECT_EQ(split_command_line(join_parameters(written)), arguments);
}

TEST(QuoteMsiArgument, DoublesQuotesForAPropertyValue) {
    struct Case {
        std::string argument;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"", R"("""")"},
        {"two words", R"(""two words"")"},
        {"--name=a value", R"(--name=""a value"")"},
        {"-x=1 2=3", R"(-x=""1 2=3"")"},
        {"name=a value", R"(""name=a value"")"},  // no leading hyphen: all of it is wrapped
        {R"(say"hi)", R"(""say""""hi"")"},
        {"--flag", "--flag"},
        {"bad\xff byte", "\"\"bad\xEF\xBF\xBD byte\"\""},
        {"a\\b", "a\\b"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_msi_argument(c.argument), c.written) << c.argument;
}

InstallationContext context(InstallMode mode, Strings program_args, bool relaunch = true, Strings installer_args = {}) {
    InstallationContext installation;
    installation.application_name = "Velko Email";
    installation.version = "1.2.3";
    installation.program_args = std::move(program_args);
    installation.install_mode = mode;
    installation.relaunch = relaunch;
    installation.installer_args = std::move(installer_args);
    return installation;
}

TEST(NsisParameters, DependOnTheModeAndRelaunch) {
    struct Case {
        InstallationContext installation;
        Strings parameters;
    } cases[] = {
        {context(InstallMode::Passive, {"/usr/bin/velko-email"}), {"/P", "/UPDATE", "/R", "/ARGS"}},
        {context(InstallMode::Passive, {"/usr/bin/velko-email", "a", "b"}), {"/P", "/UPDATE", "/R", "/ARGS", "a", "b"}},
        {context(InstallMode::Passive, {"/usr/bin/velko-email", "two words", "/x"}),
         {"/P", "/UPDATE", "/R", "/ARGS", R"("two words")", R"("/x")"}},
        {context(InstallMode::Quiet, {"p"}), {"/S", "/UPDATE", "/R", "/ARGS"}},
        {context(InstallMode::BasicUi, {"p", "a"}), {"/UPDATE", "/ARGS", "a"}},
        {context(InstallMode::Passive, {"p", "a"}, false, {"/D=x"}), {"/P", "/UPDATE", "/D=x"}},
        {context(InstallMode::Passive, {"p"}, true, {"/D=x y"}), {"/P", "/UPDATE", "/R", "/ARGS", "/D=x y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(nsis_parameters(c.installation), c.parameters);
}

TEST(MsiParameters, DependOnTheModeAndRelaunch) {
    const std::string package = "/tmp/Velko Email-1.2.3-updater-abcdef/Velko Email-1.2.3-installer.msi";
    const std::string quoted = "\"" + package + "\"";
    struct Case {
        InstallationContext installation;
        Strings parameters;
    } cases[] = {
        {context(InstallMode::Passive, {"p"}),
         {"/i", quoted, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
        {context(InstallMode::Passive, {"p", "a", "--name=x y"}),
         {"/i", quoted, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="a --name=""x y""")"}},
        {context(InstallMode::Quiet, {"p"}, false, {"REBOOT=R"}), {"/i", quoted, "/quiet", "/promptrestart", "REBOOT=R"}},
        {context(InstallMode::BasicUi, {"p"}, false), {"/i", quoted, "/qb+", "/promptrestart"}},
    };
    for (const Case& c : cases) EXPECT_EQ(msi_parameters(c.installation, package), c.parameters);

    // The package's path reaches msiexec whole, however the text is split.
    Strings split = split_command_line(join_parameters(msi_parameters(cases[1].installation, package)));
    EXPECT_EQ(split.at(1), package);
    EXPECT_EQ(split.back(), R"(LAUNCHAPPARGS=a --name="x y")");
}

TEST(MsiexecProgram, ComesFromSystemRoot) {
    const char* saved = std::getenv("SYSTEMROOT");
    std::string kept = saved ? saved : "";
    unsetenv("SYSTEMROOT");
    EXPECT_EQ(msiexec_program(), "msiexec.exe");
    setenv("SYSTEMROOT", "C:\\Windows", 1);
    EXPECT_EQ(msiexec_program(), "C:\\Windows\\System32\\msiexec.exe");
    setenv("SYSTEMROOT", "C:\\Bad\xff", 1);
    EXPECT_EQ(msiexec_program(), "msiexec.exe");
    if (saved) {
        setenv("SYSTEMROOT", kept.c_str(), 1);
    } else {
        unsetenv("SYSTEMROOT");
    }
}

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    struct Case {
        std::string text;
        Strings arguments;
    } cases[] = {
        {"", {}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"("")", {""}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"("a ""b"" c")", {R"(a "b" c)"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"("open)", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.text), c.arguments) << c.text;
}

}  // namespace
}  // namespace velko::updater
