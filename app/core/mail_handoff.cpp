#include "app/core/mail_handoff.h"

#include <filesystem>
#include <system_error>

#include "platform/child_process.h"

namespace sc::app {

MailHandoff::MailHandoff(std::string_view program) : programPath_(FindProgram(program)) {}

MailHandoff::MailHandoff(std::string_view program, std::string_view searchPath)
    : programPath_(FindProgram(program, searchPath)) {}

std::vector<std::string> MailHandoff::Arguments(std::string_view programPath,
                                                std::string_view archivePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(archivePath), ec);
    if (ec) full = fs::path(archivePath);
    return {std::string(programPath), "--subject", full.filename().string(), "--attach",
            full.string()};
}

Status MailHandoff::Send(std::string_view archivePath) const {
    if (!programPath_) return STATUS_NO_MAIL_CLIENT;
    const ChildResult r = RunProgram(*programPath_, Arguments(*programPath_, archivePath), false);
    if (!r.started || !r.exited || r.exitCode != 0) return STATUS_MAIL_FAILED;
    return DTWERR_OK;
}

}  // namespace sc::app
