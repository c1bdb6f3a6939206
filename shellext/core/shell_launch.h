#pragma once
// How a menu command reaches the program: its argument vector, the command file that carries a
// selection of several files, and the detached start.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shellext/core/shell_menu.h"

namespace sc::shell {

// The folder for command files: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp; a variable that is
// unset, empty or not an absolute path is passed over.
std::string CommandFileFolder();

// Whether the program's command-file syntax carries `path` intact: it quotes a name with double
// quotes and knows no escape, so a name holding one cannot go into a command file.
bool CommandFileCarries(std::string_view path);

// Whether `argument` reaches the program intact as one process argument: the program looks for
// its quiet option in every blank-separated word of its arguments before it parses them, so an
// argument with a word "-q" (or "-q+...") would silence it.
bool ArgumentCarries(std::string_view argument);

// A command file's content for a selection: "-shell " (the program removes the file after
// reading it), then each path in double quotes followed by one blank.
std::string CommandFileContent(std::span<const std::string> paths);

// Writes a new command file (mode 0600, named "SC_" and a unique suffix) in `folder`. Returns
// its path; empty when it could not be written, in which case nothing is left behind.
std::string WriteCommandFile(const std::string& folder, std::string_view content);

// The arguments of `command` for `paths` (absolute), program path first: the option, then one
// file as an argument, several through a command file written to `folder` or, when a name does
// not fit a command file, each as an argument. When the command file cannot be written the
// files are left out. Nothing when the selection cannot reach the program intact either way.
std::optional<std::vector<std::string>> CommandArguments(const std::string& program,
                                                         MenuCommand command,
                                                         std::span<const std::string> paths,
                                                         const std::string& folder);

// Starts argv[0] with these arguments, the process's environment and current folder, without a
// shell and detached: the caller neither waits for it nor leaves a zombie behind. Returns 0 once
// the program runs, else the errno of the failure.
int StartDetached(const std::vector<std::string>& argv);

}  // namespace sc::shell
