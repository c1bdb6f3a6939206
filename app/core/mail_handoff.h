#pragma once
// Hands a written archive to the user's mail program as the attachment of a new message:
// `xdg-email --subject NAME --attach PATH`, started directly (never through a shell) and waited
// for. The mail program shows its compose window; the user adds recipients and sends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_status.h"

namespace sc::app {

inline constexpr char kMailProgram[] = "xdg-email";

class MailHandoff {
  public:
    // Looks the mail program up once, now: a name is searched on $PATH, a path with a '/' is
    // taken as it is.
    explicit MailHandoff(std::string_view program = kMailProgram);
    // The same with an explicit search path instead of $PATH.
    MailHandoff(std::string_view program, std::string_view searchPath);

    // A mail program was found.
    bool Usable() const noexcept { return programPath_.has_value(); }
    const std::optional<std::string>& ProgramPath() const noexcept { return programPath_; }

    // 0 on success; 4612 when no mail program was found; 4611 when it could not be started or
    // ended with a nonzero exit code or by a signal (the user cancelling included).
    [[nodiscard]] Status Send(std::string_view archivePath) const;

    // The argument vector Send starts: program, "--subject", the archive's file name with
    // extension, "--attach", the archive's full path (a relative path is made absolute).
    static std::vector<std::string> Arguments(std::string_view programPath,
                                              std::string_view archivePath);

  private:
    std::optional<std::string> programPath_;
};

}  // namespace sc::app
