#include "app/core/status_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <system_error>

#include "app/core/app_status.h"
#include "history/history_status.h"
#include "platform/status.h"
#include "sfx/sfx_status.h"

namespace sc::app {
namespace {

struct Row {
    int status;
    int id;
    const char* text;
};

// The message of every status that has one of its own.
constexpr Row kRows[] = {
    {4102, 167, "Access denied!"},
    {4512, 167, "Access denied!"},
    {4501, 147, "Function not implemented!"},
    {4502, 148, "The file could not be read!"},
    {-25, 148, "The file could not be read!"},
    {4503, 149, "File already exists!"},
    {4504, 150, "An error occured when processing the file (the size of the file is wrong)."},
    {4505, 151, "Not enough memory!"},
    {4506, 152, "Unknown encryption algorithm!"},
    {4507, 153, "Internal encryption error (could not generate password hash)!"},
    {4508, 154, "Internal error (memory corrupted)!"},
    {4509, 155, "Internal encryption error!"},
    {4510, 156, "Internal error (error during data encryption or decryption)!"},
    {4511, 157, "Checksum error! The file seems to be corrupted."},
    {4513, 158, "File could not be created!"},
    {4514, 159, "Not enough diskspace!"},
    {4515, 160, "File could not be written!"},
    {-26, 160, "File could not be written!"},
    {4516, 165, "File could not be opened!"},
    {-30064, 165, "File could not be opened!"},
    {4517, 166, "Internal file processing error (file pointer could not be positioned)!"},
    {4518, 161, "File not found!"},
    {-30065, 161, "File not found!"},
    {4519, 162, "Wrong password!"},
    {-30074, 162, "Wrong password!"},
    {4521, 175, "The self-extracting file could not be created!"},
    {4522, 178, "Internal error: Buffer too small!"},
    {4524, 177, "The file has been modified (wrong checksum)!"},
    {4526, 180, "Unsupported key size!"},
    {4527, 181, "Compression error!"},
    {4528, 182, "This is not a valid encrypted archive!"},
    {4530, 176, "Path not found!"},
    {4531, 184, "There already is a directory with the name of the target file!"},
    {4606, 184, "There already is a directory with the name of the target file!"},
    {4534, 61288, "A temporary file could not be deleted or renamed."},
    {4536, 61322,
     "There has been an unrecoverable problem with the encrypted archive. Please decrypt the "
     "archive and rebuild it to avoid data loss."},
    {4539, 61334, "The size of the archive exceeds the maximum of 2 GB."},
    {4601, 168, "Internal error: The Self-Extractor template could not be found in the resources!"},
    {4602, 169,
     "The selected file is too big. Ironvault\u00ae Sealedchamber works with files up to 20 MB."},
    {4603, 172, "Source and target file must have distinquished names!"},
    {4604, 173, "The source file could not be deleted."},
    {4605, 183, "Password too short!"},
    {4607, 164, "Configuration data could not be read!"},
    {4608, 185, "Configuration data could not be written!"},
    {4609, 61257, "The password history file does not exist."},
    {4610, 61268, "The password and the confirmed password are not identical."},
    {4611, 61270, "An error occured while sending the encrypted archive."},
    {4612, 61271,
     "The encrypted archive cannot be sent since the desktop's mail hand-off (xdg-email) is not "
     "installed on this system."},
    {4613, 61272,
     "The encrypted archive cannot be sent since the desktop's mail hand-off (xdg-email) names no "
     "mail program on this system."},
    {4615, 194, "The file sealsfx could not be found."},
    {4616, 61308, "Cannot start the application associated with this file."},
    {4617, 61309, "There is no application associated with this file."},
    {4618, 61541,
     "The desktop keyring is locked, refused the password of the password history or did not "
     "answer in time."},
    // Outcomes that say what became of an archive or an extraction.
    {4108, 159, "Not enough diskspace!"},  // the disk filled while extracting
    {4540, 61398,
     "The encrypted archive is in use by another process. Try again when that process has "
     "finished."},
    {4541, 61399,
     "The encrypted archive is damaged: entries may be missing. The entries that could be "
     "recovered have been extracted."},
    {4542, 61400,
     "A target path passes through a symbolic link: nothing has been written through it."},
    {4543, 61401, "Some entries of the encrypted archive could not be extracted."},
    {4544, 61402,
     "Two entries differ only in letter case and the target folder cannot tell them apart: only "
     "the first one has been extracted."},
    {4545, 61403,
     "An entry would replace the encrypted archive being read: it has not been extracted."},
};

TEST(StatusText, EveryRowOfTheTable) {
    const StringTable t;
    for (const Row& r : kRows) {
        EXPECT_EQ(MessageIdForStatus(r.status), r.id) << r.status;
        EXPECT_EQ(StatusMessage(t, r.status), r.text) << r.status;
    }
    // The published table holds exactly these rows plus the two with arguments.
    EXPECT_EQ(StatusMessageTable().size(), std::size(kRows) + 2);
}

TEST(StatusText, MessagesWithArguments) {
    const StringTable t;
    EXPECT_EQ(MessageIdForStatus(DTWERR_SC_READ_ONLY), 61327);
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_READ_ONLY, "/home/me/a b.txt"),
              "The file /home/me/a b.txt is marked as read only.");
    EXPECT_EQ(MessageIdForStatus(DTWERR_SC_VERSION), 179);
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_VERSION, VersionText(210)),
              "The file cannot be opened by this version of Sealedchamber!\nVersion 2.10 should be "
              "used instead!");
    // "File already exists!" with a name: -t- kept that file.
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_EXISTS), "File already exists!");
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_EXISTS, "/home/me/report.ivc"),
              "/home/me/report.ivc already exists and has not been replaced.");
    // An argument is never read as a format.
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_READ_ONLY, "%s%n"),
              "The file %s%n is marked as read only.");
}

TEST(StatusText, VersionText) {
    EXPECT_EQ(VersionText(210), "2.10");
    EXPECT_EQ(VersionText(205), "2.05");
    EXPECT_EQ(VersionText(100), "1.00");
    EXPECT_EQ(VersionText(1234), "12.34");
}

TEST(StatusText, CancelledAndUnlisted) {
    const StringTable t;
    EXPECT_EQ(MessageIdForStatus(DTWERR_SC_CANCELLED), 0);
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_CANCELLED), "");
    for (int s : {STATUS_COMMAND_LINE, 4520, 4538, 4597, 0x7fffffff, -1, 4099, 1}) {
        EXPECT_EQ(MessageIdForStatus(s), 140) << s;
        EXPECT_EQ(StatusMessage(t, s, "ignored"), "Function failed!") << s;
    }
}

// The table as it was when it was keyed by bare numbers: the numbers keep these text ids.
constexpr StatusMessageRow kNumberedRows[] = {
    {-30074, 162}, {-30065, 161}, {-30064, 165}, {-26, 160},    {-25, 148},    {4102, 167},
    {4108, 159},   {4501, 147},   {4502, 148},   {4503, 149},   {4504, 150},   {4505, 151},
    {4506, 152},   {4507, 153},   {4508, 154},   {4509, 155},   {4510, 156},   {4511, 157},
    {4512, 167},   {4513, 158},   {4514, 159},   {4515, 160},   {4516, 165},   {4517, 166},
    {4518, 161},   {4519, 162},   {4521, 175},   {4522, 178},   {4524, 177},   {4525, 179},
    {4526, 180},   {4527, 181},   {4528, 182},   {4530, 176},   {4531, 184},   {4534, 61288},
    {4536, 61322}, {4537, 61327}, {4539, 61334}, {4540, 61398}, {4541, 61399}, {4542, 61400},
    {4543, 61401}, {4544, 61402}, {4545, 61403}, {4601, 168},   {4602, 169},   {4603, 172},
    {4604, 173},   {4605, 183},   {4606, 184},   {4607, 164},   {4608, 185},   {4609, 61257},
    {4610, 61268}, {4611, 61270}, {4612, 61271}, {4613, 61272}, {4615, 194},   {4616, 61308},
    {4617, 61309}, {4618, 61541},
};

TEST(StatusText, NumbersKeepTheirTextIds) {
    const std::span<const StatusMessageRow> table = StatusMessageTable();
    ASSERT_EQ(table.size(), std::size(kNumberedRows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].status, kNumberedRows[i].status) << i;
        EXPECT_EQ(table[i].messageId, kNumberedRows[i].messageId) << table[i].status;
        EXPECT_EQ(MessageIdForStatus(kNumberedRows[i].status), kNumberedRows[i].messageId)
            << kNumberedRows[i].status;
    }
}

TEST(StatusText, AppStatusNumbersAndCategory) {
    int number = 4601;
    for (const ErrorInfo<AppError>& e : kAppErrors) {
        EXPECT_EQ(static_cast<int>(e.value), number++) << e.description;
        const std::error_code code = e.value;
        EXPECT_EQ(&code.category(), &AppCategory());
        EXPECT_EQ(code.message(), e.description);
    }
    EXPECT_EQ(number, 4619);
    EXPECT_EQ(STATUS_DELETE_SOURCE, 4604);
    EXPECT_EQ(STATUS_COMMAND_LINE, 4614);
    EXPECT_EQ(STATUS_NO_SFX_STUB, 4615);
    EXPECT_STREQ(AppCategory().name(), "app");
}

// Every value of every domain has a text of its own or is listed here as shown with "Function
// failed!"; a value added to a domain without either fails, and so does a listed value that has
// gained a text. Cancelled counts as having one: it is shown as nothing at all.
template <class E, std::size_t N>
void ExpectTextOrGeneric(const ErrorInfo<E> (&all)[N], std::initializer_list<E> generic) {
    const StringTable t;
    for (const ErrorInfo<E>& e : all) {
        SCOPED_TRACE(static_cast<int>(e.value));
        const bool listed = std::find(generic.begin(), generic.end(), e.value) != generic.end();
        const int byCode = MessageIdForStatus(std::error_code(e.value));
        if (listed) {
            EXPECT_EQ(byCode, 140) << e.description << " has a text";
            continue;
        }
        EXPECT_NE(byCode, 140) << e.description << " has no text";
        // A bare number finds the same text.
        EXPECT_EQ(MessageIdForStatus(static_cast<int>(e.value)), byCode);
        EXPECT_EQ(StatusMessage(t, std::error_code(e.value), "x"),
                  StatusMessage(t, static_cast<int>(e.value), "x"));
    }
}

TEST(StatusText, EveryValueHasATextOrIsGeneric) {
    ExpectTextOrGeneric(
        kFileErrors, {FileError::kCopy, FileError::kDelete, FileError::kExists, FileError::kTooMany,
                      FileError::kClose, FileError::kFailed, FileError::kReadOnly});
    ExpectTextOrGeneric(kEngineErrors,
                        {EngineError::kUnsupportedSystem, EngineError::kLegacy, EngineError::kKdf,
                         EngineError::kSkipped, EngineError::kOverwriteAll});
    ExpectTextOrGeneric(kSharedErrors, {SharedError::kNoMemory, SharedError::kBufferSize,
                                        SharedError::kBadMode, SharedError::kIllegalArgument,
                                        SharedError::kNotInitialised, SharedError::kBadHandle});
    ExpectTextOrGeneric(
        history::kHistoryErrors,
        {history::HistoryError::kNoPath, history::HistoryError::kNoPassword,
         history::HistoryError::kThirdArgumentMissing, history::HistoryError::kEndOfFile});
    ExpectTextOrGeneric(kAppErrors, {AppError::kCommandLine});
    ExpectTextOrGeneric(sfx::kSfxErrors, {sfx::SfxError::kTargetIsStub});
}

TEST(StatusText, AStatusIsWordedWithinItsDomain) {
    const StringTable t;
    // 4604: the application's "source could not be deleted", the stub's "target is the stub".
    EXPECT_EQ(StatusMessage(t, AppError::kDeleteSource), "The source file could not be deleted.");
    EXPECT_EQ(StatusMessage(t, sfx::SfxError::kTargetIsStub), "Function failed!");
    EXPECT_EQ(StatusMessage(t, std::error_code(4604, EngineCategory())), "Function failed!");
    // 4615 is the same text from the builder and from the application.
    EXPECT_EQ(StatusMessage(t, sfx::SfxError::kStubMissing),
              StatusMessage(t, AppError::kNoSfxStub));
    EXPECT_EQ(StatusMessage(t, sfx::SfxError::kStubMissing),
              "The file sealsfx could not be found.");
    // The special cases follow the enumerators, not the numbers.
    EXPECT_EQ(StatusMessage(t, EngineError::kCancelled), "");
    EXPECT_EQ(MessageIdForStatus(std::error_code(4535, SharedCategory())), 140);
    EXPECT_EQ(StatusMessage(t, EngineError::kExists, "/home/me/report.ivc"),
              "/home/me/report.ivc already exists and has not been replaced.");
    EXPECT_EQ(StatusMessage(t, std::error_code(4503, AppCategory()), "x"), "Function failed!");
    EXPECT_EQ(StatusMessage(t, EngineError::kVersion, VersionText(210)),
              "The file cannot be opened by this version of Sealedchamber!\nVersion 2.10 should be "
              "used instead!");
    // Other categories, and success, have no text of their own.
    EXPECT_EQ(StatusMessage(t, std::error_code(ENOENT, std::generic_category())),
              "Function failed!");
    EXPECT_EQ(MessageIdForStatus(std::error_code()), 140);
}

TEST(StatusText, FollowsTheLoadedLanguage) {
    StringTable t;
    t.LoadModuleText("162\tFalsches Kennwort!\n61327\tDie Datei %s ist schreibgesch\u00fctzt.\n");
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_PASSWORD), "Falsches Kennwort!");
    EXPECT_EQ(StatusMessage(t, DTWERR_SC_READ_ONLY, "x"), "Die Datei x ist schreibgesch\u00fctzt.");
}

}  // namespace
}  // namespace sc::app
