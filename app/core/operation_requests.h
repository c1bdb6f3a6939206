#pragma once
// What the interaction step of an operation hands to its work step: everything the work needs,
// gathered on the front end's thread, so that the work asks nobody for input and reads no
// shared state. A request owns its passwords and wipes them when it goes.
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/app_settings.h"
#include "app/core/interaction_policy.h"
#include "engine/archive_entry.h"
#include "platform/secure_memory.h"

namespace sc::app {

// Encrypting files into a new archive, a self-extractor, or an existing archive.
struct EncryptionRequest {
    EncryptionRequest() = default;
    EncryptionRequest(const EncryptionRequest&) = default;
    EncryptionRequest& operator=(const EncryptionRequest&) = default;
    ~EncryptionRequest() {
        SecureZero(password);
        SecureZero(historyPassword);
    }

    std::string target;    // full path
    std::string password;  // engine form (Windows-1252)
    ArchiveEntryMap entries;
    // Nothing: the settings named an algorithm the engine does not know; a new archive is
    // then refused, an addition uses the archive's own.
    std::optional<Algorithm> algorithm = Algorithm::kAes256;
    bool createNew = true;      // else added to the existing archive
    bool keepExisting = false;  // an existing target is neither replaced nor touched
    bool selfExtractor = false;
    bool compress = true;
    bool deleteSources = false;  // securely deleted after a success
    std::uint16_t wipePasses = 1;
    bool recordHistory = false;   // new archives: recorded in the password history
    std::string historyFile;      // full path
    std::string historyPassword;  // engine form
    std::string comment;
    bool mail = false;   // handed to the mail program after a success
    bool quiet = false;  // no messages
    InteractionPolicy policy = InteractionPolicy::AskUser;
};

// Decrypting an archive into a folder.
struct DecryptionRequest {
    DecryptionRequest() = default;
    DecryptionRequest(const DecryptionRequest&) = default;
    DecryptionRequest& operator=(const DecryptionRequest&) = default;
    ~DecryptionRequest() { SecureZero(password); }

    std::string archive;   // full path
    std::string password;  // engine form; unused for the older format's offer
    std::string folder;    // full path of the target folder
    // Only these names (when not empty) are extracted.
    ArchiveEntryMap selection;
    // Archives of the older format offered for decryption: the folder is made beforehand and
    // the archive is not looked at first.
    bool olderFormat = false;
    bool deleteAfter = false;  // the archive is securely deleted after a complete extraction
    // -t-: an existing file is never replaced; each one kept is named and the run is incomplete.
    bool keepExisting = false;
    std::uint16_t wipePasses = 1;
    bool quiet = false;
    InteractionPolicy policy = InteractionPolicy::AskUser;
};

}  // namespace sc::app
