#pragma once
// How a menu command reaches the program: its argument vector, the command file that carries a
// selection of several files, and the detached start.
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
// quotes and knows no escape, so a name holding one must go on the argument vector.
bool CommandFileCarries(std::string_view path);

// The command file's content: "-shell " (the program removes the file after reading it), then
// each path in double quotes followed by one blank.
std::string CommandFileContent(std::span<const std::string> paths);

// Writes a new command file (mode 0600, named "SC_" and a unique suffix) in `folder`. Returns
// its path; empty when it could not be written, in which case nothing is left behind.
std::string WriteCommandFile(const std::string& folder, std::span<const std::string> paths);

// The arguments of `command` for `paths` (absolute), program path first. Several files go into
// a command file written to `folder` when every name fits its syntax, else each on the vector;
// when the command file cannot be written the files are left out.
std::vector<std::string> CommandArguments(const std::string& program, MenuCommand command,
                                          std::span<const std::string> paths,
                                          const std::string& folder);

// Starts argv[0] with these arguments, the process's environment and current folder, without a
// shell and detached: the caller neither waits for it nor leaves a zombie behind. Returns 0 once
// the program runs, else the errno of the failure.
int StartDetached(const std::vector<std::string>& argv);

}  // namespace sc::shell
