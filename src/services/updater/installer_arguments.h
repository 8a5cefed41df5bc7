#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/updater/updater.h"

namespace velko::updater {

// One argument written for a Windows command line, so that the installer's reading of it gives
// back the same text: quotes around it when it is empty or holds a space, a tab or "/"; a
// double quote escaped with a backslash, and the backslashes before it (and before the closing
// quote) doubled.
std::string quote_nsis_argument(std::string_view argument);

// One argument written for the value of an MSI property, where two double quotes stand for one:
// empty is four double quotes; without space and double quote it stays as it is; otherwise its
// double quotes become four and it is wrapped in two double quotes each side (for "-name=value",
// only the value is wrapped).
std::string quote_msi_argument(std::string_view argument);

// The NSIS installer's parameters: the install mode's switch, "/UPDATE", and with relaunch on
// "/R" (not for basicUi), "/ARGS" and the program's arguments after its path; then the
// configured installer arguments unchanged.
std::vector<std::string> nsis_parameters(const InstallationContext& installation);

// msiexec's parameters for installing `package`.
std::vector<std::string> msi_parameters(const InstallationContext& installation, const std::string& package);

// The program that installs MSI packages: %SYSTEMROOT%\System32\msiexec.exe, or msiexec.exe.
std::string msiexec_program();

// The parameters as one text, separated by single spaces.
std::string join_parameters(const std::vector<std::string>& parameters);

// A parameter text split into arguments by the Windows command-line rules: spaces and tabs
// outside double quotes separate; 2n backslashes before a double quote give n and the quote
// opens or closes quoting, 2n + 1 give n and a literal quote; two double quotes inside quoting
// give one; other backslashes stay.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace velko::updater
