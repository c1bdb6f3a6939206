#pragma once
// The user's defaults for encryption, decryption, the password history and the window, the
// machine-wide secure-delete strength and key material, and the administrator's policy; kept in
// the settings hives (platform/registry.h). docs/settings.md lists every value.
//
// Load reads, in this order: the current user's SOFTWARE\Dravens\IVSC in groups (history:
// LogEnabled, LogStorePassword, LogFile; view: ViewToolbar, ViewStatusbar, ViewGrid; encryption:
// EncryptCompress, EncryptCreateSFX, EncryptDeleteSource, EncryptFolder, EncryptAlgo; decryption:
// DecryptDeleteSource, DecryptFolder), stopping at the first value that cannot be read; then
// WipeIterations and HistoryPasswordKeyMaterial of the local machine's SOFTWARE\Dravens\IVSC
// (whatever the user's values were); then the policy EncryptCreateSFXDisable
// under SOFTWARE\Policies\Dravens\Ironvault Sealedchamber (a policy key without the value
// disables the self-extractor). A missing key or value is no error and keeps the default; a value
// of the wrong type or size is unreadable (4607). Flags read as 0 or 1; EncryptAlgo is kept as
// read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_status.h"
#include "app/core/string_table.h"
#include "crypto/cipher.h"
#include "platform/secure_memory.h"

namespace sc::app {

inline constexpr char kSettingsKey[] = "SOFTWARE\\Dravens\\IVSC";
inline constexpr char kSettingsPolicyKey[] = "SOFTWARE\\Policies\\Dravens\\Ironvault Sealedchamber";

inline constexpr char kValueViewToolbar[] = "ViewToolbar";
inline constexpr char kValueViewStatusbar[] = "ViewStatusbar";
inline constexpr char kValueViewGrid[] = "ViewGrid";
inline constexpr char kValueEncryptCompress[] = "EncryptCompress";
inline constexpr char kValueEncryptCreateSfx[] = "EncryptCreateSFX";
inline constexpr char kValueEncryptDeleteSource[] = "EncryptDeleteSource";
inline constexpr char kValueEncryptFolder[] = "EncryptFolder";
inline constexpr char kValueEncryptAlgo[] = "EncryptAlgo";
inline constexpr char kValueDecryptDeleteSource[] = "DecryptDeleteSource";
inline constexpr char kValueDecryptFolder[] = "DecryptFolder";
inline constexpr char kValueLogEnabled[] = "LogEnabled";
inline constexpr char kValueLogStorePassword[] = "LogStorePassword";
inline constexpr char kValueLogFile[] = "LogFile";
inline constexpr char kValueShowAlgInfoNotAgain[] = "ShowAlgInfoNotAgain";
inline constexpr char kValueStoredHistoryPassword[] = "1";
inline constexpr char kValueStoredHistoryAlgorithm[] = "1Algorithm";
inline constexpr char kValueWipeIterations[] = "WipeIterations";
inline constexpr char kValueHistoryKeyMaterial[] = "HistoryPasswordKeyMaterial";
inline constexpr char kValueEncryptCreateSfxDisable[] = "EncryptCreateSFXDisable";

inline constexpr std::uint16_t kMinWipeIterations = 3;
// Longest string value read (terminator included, as the registry counts it).
inline constexpr std::size_t kMaxSettingStringBytes = 1000;
inline constexpr char kHistoryFileName[] = "history.log";

// Key material of the stored history password when the machine sets none: 25 characters,
// zero-padded to 32 bytes when used.
inline constexpr std::string_view kDefaultHistoryKeyMaterial = "kV7#qR2m!Tz9@Lw4$Xp8&Nc5e";
static_assert(kDefaultHistoryKeyMaterial.size() == 25);
inline constexpr std::size_t kHistoryKeyMaterialSize = 32;

// Where the user's documents folder comes from.
struct DocumentsLookup {
    std::string home;        // the home folder
    std::string configHome;  // where user-dirs.dirs lives ($XDG_CONFIG_HOME or home/.config)
    // Program asked first ("xdg-user-dir DOCUMENTS"), searched on $PATH; empty: not asked.
    std::string userDirProgram = "xdg-user-dir";

    static DocumentsLookup FromEnvironment();
};

// The XDG documents folder: the answer of xdg-user-dir (when it is an existing folder other than
// the home folder, which is its answer for "not configured"), else XDG_DOCUMENTS_DIR of
// user-dirs.dirs with "$HOME" expanded (when it names an existing folder), else home/Documents
// when it exists. Nothing when none applies. Never ends with '/' unless it is "/".
std::optional<std::string> FindMyDocuments(const DocumentsLookup& lookup);

class AppSettings {
  public:
    using DocumentsResolver = std::function<std::optional<std::string>()>;

    // Defaults; My Documents from FindMyDocuments(DocumentsLookup::FromEnvironment()), the
    // program folder from the executable's location.
    AppSettings();
    AppSettings(const AppSettings&) = default;
    AppSettings& operator=(const AppSettings&) = default;
    // Wipes the key material.
    ~AppSettings();

    // 0, or 4607 from the first value that could not be read; values not read keep defaults.
    [[nodiscard]] Status Load();
    // Writes every user value (not WipeIterations, the key material or the policy) in the order
    // LogEnabled, LogStorePassword, LogFile, ViewToolbar, ViewStatusbar, ViewGrid,
    // EncryptCompress, EncryptCreateSFX, EncryptDeleteSource, EncryptFolder, EncryptAlgo,
    // DecryptDeleteSource, DecryptFolder. 0, or 4608; values before a failing one stay written.
    [[nodiscard]] Status Save() const;
    // ViewToolbar, ViewStatusbar and ViewGrid alone. 0 or 4608.
    [[nodiscard]] Status SaveView() const;

    // LogFile, or when it is empty My Documents + "/" + text 61230 ("history.log"), or when My
    // Documents is unknown the program folder + "/history.log".
    std::string HistoryFilePath(const StringTable& table) const;
    // Passes of the secure delete: the low 16 bits of WipeIterations, at least 3.
    std::uint16_t WipeIterations() const noexcept { return wipeIterations; }
    // 32 bytes of key material for the stored history password and a terminating zero (33
    // bytes): the machine's HistoryPasswordKeyMaterial (cut at 32 bytes or a zero byte) when it is
    // a non-empty text, else kDefaultHistoryKeyMaterial; zero-padded.
    sc::SecureBuffer HistoryKeyMaterial() const;

    // Stored folder -> what the user sees: "" -> 61228 "[Same as source]"; the My Documents path
    // -> 61227 "[My documents]"; anything else unchanged.
    std::string FolderForDisplay(std::string_view stored, const StringTable& table) const;
    // What the user typed -> stored folder: 61228 (any letter case) -> ""; 61227 (any letter
    // case) -> the My Documents path, or the text itself when that is unknown; else unchanged.
    std::string FolderForStorage(std::string_view shown, const StringTable& table) const;

    // The user's documents folder (resolved once, at first use).
    const std::optional<std::string>& MyDocuments() const;
    void SetDocumentsResolver(DocumentsResolver resolver);
    void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

    // Fields with their defaults.
    bool createSfx = false;
    bool sfxDisabledByPolicy = false;
    bool deleteSourceAfterEncryption = false;
    bool compress = true;
    // EncryptAlgo as stored; AlgorithmFromStored tells which algorithm, if any, it names.
    int algorithm = StoredValue(Algorithm::kAes128);
    std::string encryptFolder;
    bool deleteSourceAfterDecryption = false;
    std::string decryptFolder;
    bool logEnabled = false;
    bool logStorePassword = false;
    std::string logFile;
    bool viewToolbar = true;
    bool viewStatusbar = true;
    bool viewGrid = true;
    std::uint16_t wipeIterations = kMinWipeIterations;
    std::string historyKeyMaterial;  // the machine's setting as read; empty: not set

  private:
    DocumentsResolver resolver_;
    mutable std::optional<std::optional<std::string>> myDocuments_;
    std::string programFolder_;
};

}  // namespace sc::app
