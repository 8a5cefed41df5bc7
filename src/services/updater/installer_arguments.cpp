#include "services/updater/installer_arguments.h"

#include <cstdlib>

#include "base/utf8.h"

namespace velko::updater {
namespace {

// The Windows command-line quoting, with "/" among the characters that force quotes when
// `slash_needs_quotes` (the NSIS installer would otherwise read an argument as a switch).
std::string quote_command_line_argument(std::string_view argument, bool slash_needs_quotes) {
    bool quoted = argument.empty() || argument.find_first_of(slash_needs_quotes ? " \t/" : " \t") != std::string_view::npos;
    std::string out;
    if (quoted) out += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    if (quoted) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string valid_text(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        utf8::DecodedChar decoded = utf8::decode_at(text, at);
        if (decoded.valid) {
            out.append(text.substr(at, decoded.length));
        } else {
            utf8::append_code_point(out, utf8::REPLACEMENT_CHARACTER);
        }
        at += decoded.length;
    }
    return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string quote_nsis_argument(std::string_view argument) { return quote_command_line_argument(argument, true); }

std::string quote_msi_argument(std::string_view argument) {
    std::string text = valid_text(argument);
    if (text.empty()) return "\"\"\"\"";
    if (text.find_first_of(" \"") == std::string::npos) return text;
    text = replace_all(std::move(text), "\"", "\"\"\"\"");
    size_t equals = text.find('=');
    if (text.starts_with('-') && equals != std::string::npos) {
        return text.substr(0, equals + 1) + "\"\"" + text.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + text + "\"\"";
}

std::vector<std::string> nsis_parameters(const InstallationContext& installation) {
    std::vector<std::string> parameters;
    if (installation.install_mode == InstallMode::Quiet) parameters.emplace_back("/S");
    if (installation.install_mode == InstallMode::Passive) parameters.emplace_back("/P");
    parameters.emplace_back("/UPDATE");
    if (installation.relaunch) {
        if (installation.install_mode != InstallMode::BasicUi) parameters.emplace_back("/R");
        parameters.emplace_back("/ARGS");
        for (size_t i = 1; i < installation.program_args.size(); ++i) {
            parameters.push_back(quote_nsis_argument(installation.program_args[i]));
        }
    }
    parameters.insert(parameters.end(), installation.installer_args.begin(), installation.installer_args.end());
    return parameters;
}

std::vector<std::string> msi_parameters(const InstallationContext& installation, const std::string& package) {
    std::vector<std::string> parameters = {"/i"};
    // The package's path holds the application name, which has a space: unquoted it would
    // reach msiexec as two arguments.
    parameters.push_back(quote_command_line_argument(package, false));
    switch (installation.install_mode) {
        case InstallMode::BasicUi: parameters.emplace_back("/qb+"); break;
        case InstallMode::Quiet: parameters.emplace_back("/quiet"); break;
        case InstallMode::Passive: parameters.emplace_back("/passive"); break;
    }
    parameters.emplace_back("/promptrestart");
    parameters.insert(parameters.end(), installation.installer_args.begin(), installation.installer_args.end());
    if (installation.relaunch) {
        parameters.emplace_back("AUTOLAUNCHAPP=True");
        std::string launch_args = "LAUNCHAPPARGS=\"";
        for (size_t i = 1; i < installation.program_args.size(); ++i) {
            if (i > 1) launch_args += ' ';
            launch_args += quote_msi_argument(installation.program_args[i]);
        }
        parameters.push_back(launch_args + "\"");
    }
    return parameters;
}

std::string msiexec_program() {
    const char* root = std::getenv("SYSTEMROOT");
    if (root == nullptr) return "msiexec.exe";
    std::string text(root);
    if (valid_text(text) != text) return "msiexec.exe";
    return text + "\\System32\\msiexec.exe";
}

std::string join_parameters(const std::vector<std::string>& parameters) {
    std::string text;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) text += ' ';
        text += parameters[i];
    }
    return text;
}

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) arguments.push_back(std::exchange(current, {}));
            in_argument = false;
            ++at;
            continue;
        }
        in_argument = true;
        if (c == '\\') {
            size_t run = text.find_first_not_of('\\', at) == std::string_view::npos
                             ? text.size() - at
                             : text.find_first_not_of('\\', at) - at;
            if (at + run < text.size() && text[at + run] == '"') {
                current.append(run / 2, '\\');
                if (run % 2 == 1) current += '"';
                at += run + (run % 2 == 1 ? 1 : 0);
            } else {
                current.append(run, '\\');
                at += run;
            }
            continue;
        }
        if (c == '"') {
            if (quoted && at + 1 < text.size() && text[at + 1] == '"') {
                current += '"';
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        current += c;
        ++at;
    }
    if (in_argument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace velko::updater
