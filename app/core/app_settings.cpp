#include "app/core/app_settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "app/core/language_module.h"
#include "platform/child_process.h"
#include "platform/registry.h"

namespace sc::app {
namespace {

constexpr int kTextMyDocuments = 61227;
constexpr int kTextSameAsSource = 61228;
constexpr int kTextHistoryFileName = 61230;

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes.
std::optional<std::string> DocumentsFromUserDirs(const DocumentsLookup& lookup) {
    if (lookup.configHome.empty()) return std::nullopt;
    std::ifstream in(JoinPath(lookup.configHome, "user-dirs.dirs"));
    std::string line;
    std::optional<std::string> result;
    for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
        std::string_view l(line);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        constexpr std::string_view kName = "XDG_DOCUMENTS_DIR=";
        if (l.substr(0, kName.size()) != kName) continue;
        l.remove_prefix(kName.size());
        if (l.size() < 2 || l.front() != '"') continue;
        const std::size_t close = l.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string_view value = l.substr(1, close - 1);
        std::string path;
        if (value == "$HOME" || value.substr(0, 6) == "$HOME/") {
            if (lookup.home.empty()) continue;
            path = lookup.home + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            path = std::string(value);
        } else {
            continue;
        }
        result = path;  // the last assignment counts, as when the file is sourced
    }
    if (result && IsDirectory(*result)) return TrimTrailingSlashes(*result);
    return std::nullopt;
}

std::optional<std::string> DocumentsFromProgram(const DocumentsLookup& lookup) {
    if (lookup.userDirProgram.empty()) return std::nullopt;
    const auto program = FindProgram(lookup.userDirProgram);
    if (!program) return std::nullopt;
    ChildResult r = RunProgram(*program, {*program, "DOCUMENTS"}, true);
    if (!r.exited || r.exitCode != 0) return std::nullopt;
    std::string path = r.output.substr(0, r.output.find('\n'));
    if (path.empty() || path.front() != '/' || !IsDirectory(path)) return std::nullopt;
    path = TrimTrailingSlashes(path);
    // Its answer when nothing is configured is the home folder itself.
    if (!lookup.home.empty() && path == TrimTrailingSlashes(lookup.home)) return std::nullopt;
    return path;
}

// One registry key of a loaded hive; remembers the first failure.
class ValueReader {
  public:
    ValueReader(const reg::HiveStore& store, std::string_view key) : store_(store), key_(key) {}

    bool Dword(std::string_view name, std::uint32_t& out) {
        const reg::Value* v = store_.Find(key_, name);
        if (v == nullptr) return true;
        if (v->type() != reg::kTypeDword || v->size() != 4) return Fail();
        out = *v->AsDword();
        return true;
    }
    bool Flag(std::string_view name, bool& out) {
        std::uint32_t v = out ? 1 : 0;
        if (!Dword(name, v)) return false;
        out = v != 0;
        return true;
    }
    bool Int(std::string_view name, int& out) {
        auto v = static_cast<std::uint32_t>(out);
        if (!Dword(name, v)) return false;
        out = static_cast<int>(v);
        return true;
    }
    bool String(std::string_view name, std::string& out) {
        const reg::Value* v = store_.Find(key_, name);
        if (v == nullptr) return true;
        const auto s = v->AsString();
        if (!s || s->size() >= kMaxSettingStringBytes) return Fail();
        out = *s;
        return true;
    }
    Status status() const { return status_; }

  private:
    bool Fail() {
        status_ = STATUS_CONFIG_READ;
        return false;
    }
    const reg::HiveStore& store_;
    std::string_view key_;
    Status status_ = DTWERR_OK;
};

}  // namespace

DocumentsLookup DocumentsLookup::FromEnvironment() {
    DocumentsLookup lookup;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        lookup.home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        lookup.home = pw->pw_dir;
    }
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/') {
        lookup.configHome = c;
    } else if (!lookup.home.empty()) {
        lookup.configHome = JoinPath(lookup.home, ".config");
    }
    return lookup;
}

std::optional<std::string> FindMyDocuments(const DocumentsLookup& lookup) {
    if (auto p = DocumentsFromProgram(lookup)) return p;
    if (auto p = DocumentsFromUserDirs(lookup)) return p;
    if (!lookup.home.empty()) {
        const std::string docs = JoinPath(lookup.home, "Documents");
        if (IsDirectory(docs)) return docs;
    }
    return std::nullopt;
}

AppSettings::AppSettings()
    : resolver_([] { return FindMyDocuments(DocumentsLookup::FromEnvironment()); }),
      programFolder_(ExecutableFolder()) {}

AppSettings::~AppSettings() {
    SecureZero(historyKeyMaterial);
}

Status AppSettings::Load() {
    const AppSettings defaults;
    createSfx = defaults.createSfx;
    sfxDisabledByPolicy = defaults.sfxDisabledByPolicy;
    deleteSourceAfterEncryption = defaults.deleteSourceAfterEncryption;
    compress = defaults.compress;
    algorithm = defaults.algorithm;
    encryptFolder = defaults.encryptFolder;
    deleteSourceAfterDecryption = defaults.deleteSourceAfterDecryption;
    decryptFolder = defaults.decryptFolder;
    logEnabled = defaults.logEnabled;
    logStorePassword = defaults.logStorePassword;
    logFile = defaults.logFile;
    viewToolbar = defaults.viewToolbar;
    viewStatusbar = defaults.viewStatusbar;
    viewGrid = defaults.viewGrid;
    wipeIterations = defaults.wipeIterations;
    SecureZero(historyKeyMaterial);

    Status first = DTWERR_OK;
    const reg::HiveStore user = reg::Load(reg::Hive::CurrentUser);
    if (user.KeyExists(kSettingsKey)) {
        ValueReader r(user, kSettingsKey);
        // Groups in order; && stops inside a group and before the next one.
        (void)((r.Flag(kValueLogEnabled, logEnabled) &&
                r.Flag(kValueLogStorePassword, logStorePassword) &&
                r.String(kValueLogFile, logFile)) &&
               (r.Flag(kValueViewToolbar, viewToolbar) &&
                r.Flag(kValueViewStatusbar, viewStatusbar) && r.Flag(kValueViewGrid, viewGrid)) &&
               (r.Flag(kValueEncryptCompress, compress) &&
                r.Flag(kValueEncryptCreateSfx, createSfx) &&
                r.Flag(kValueEncryptDeleteSource, deleteSourceAfterEncryption) &&
                r.String(kValueEncryptFolder, encryptFolder) &&
                r.Int(kValueEncryptAlgo, algorithm)) &&
               (r.Flag(kValueDecryptDeleteSource, deleteSourceAfterDecryption) &&
                r.String(kValueDecryptFolder, decryptFolder)));
        first = r.status();
    }

    // The machine's values apply to every user, also to one without settings of his own or
    // with an unreadable one: the administrator's number of passes is never lowered.
    const reg::HiveStore machine = reg::Load(reg::Hive::LocalMachine);
    if (machine.KeyExists(kSettingsKey)) {
        ValueReader r(machine, kSettingsKey);
        std::uint32_t passes = kMinWipeIterations;
        if (r.Dword(kValueWipeIterations, passes)) {
            // Cut first, so that no value can end up below the minimum.
            wipeIterations =
                std::max<std::uint16_t>(static_cast<std::uint16_t>(passes), kMinWipeIterations);
        }
        std::string material;
        // Swapped, so that the value it replaces is wiped with the buffer.
        if (r.String(kValueHistoryKeyMaterial, material)) historyKeyMaterial.swap(material);
        SecureZero(material);
        if (first == DTWERR_OK) first = r.status();
    }

    if (machine.KeyExists(kSettingsPolicyKey)) {
        ValueReader r(machine, kSettingsPolicyKey);
        bool disabled = true;  // a policy key without the value disables
        if (!r.Flag(kValueEncryptCreateSfxDisable, disabled)) disabled = true;
        sfxDisabledByPolicy = disabled;
        if (first == DTWERR_OK) first = r.status();
    }
    return first;
}

namespace {

// Writes the values in order into the user's settings key; values before a failing one stay.
Status WriteValues(const std::vector<std::pair<std::string_view, reg::Value>>& values) {
    Status failed = DTWERR_OK;
    const Status st = reg::Update(reg::Hive::CurrentUser, [&](reg::HiveStore& store) {
        if (store.CreateKey(kSettingsKey) != DTWERR_OK) return STATUS_CONFIG_WRITE;
        for (const auto& [name, value] : values) {
            if (store.Set(kSettingsKey, name, value) != DTWERR_OK) {
                failed = STATUS_CONFIG_WRITE;
                break;
            }
        }
        return DTWERR_OK;
    });
    return st != DTWERR_OK ? STATUS_CONFIG_WRITE : failed;
}

reg::Value Flag(bool v) {
    return reg::Value::Dword(v ? 1 : 0);
}

}  // namespace

Status AppSettings::Save() const {
    return WriteValues({
        {kValueLogEnabled, Flag(logEnabled)},
        {kValueLogStorePassword, Flag(logStorePassword)},
        {kValueLogFile, reg::Value::String(logFile)},
        {kValueViewToolbar, Flag(viewToolbar)},
        {kValueViewStatusbar, Flag(viewStatusbar)},
        {kValueViewGrid, Flag(viewGrid)},
        {kValueEncryptCompress, Flag(compress)},
        {kValueEncryptCreateSfx, Flag(createSfx)},
        {kValueEncryptDeleteSource, Flag(deleteSourceAfterEncryption)},
        {kValueEncryptFolder, reg::Value::String(encryptFolder)},
        {kValueEncryptAlgo, reg::Value::Dword(static_cast<std::uint32_t>(algorithm))},
        {kValueDecryptDeleteSource, Flag(deleteSourceAfterDecryption)},
        {kValueDecryptFolder, reg::Value::String(decryptFolder)},
    });
}

Status AppSettings::SaveView() const {
    return WriteValues({
        {kValueViewToolbar, Flag(viewToolbar)},
        {kValueViewStatusbar, Flag(viewStatusbar)},
        {kValueViewGrid, Flag(viewGrid)},
    });
}

const std::optional<std::string>& AppSettings::MyDocuments() const {
    if (!myDocuments_) myDocuments_ = resolver_ ? resolver_() : std::nullopt;
    return *myDocuments_;
}

void AppSettings::SetDocumentsResolver(DocumentsResolver resolver) {
    resolver_ = std::move(resolver);
    myDocuments_.reset();
}

std::string AppSettings::HistoryFilePath(const StringTable& table) const {
    if (!logFile.empty()) return logFile;
    if (const auto& docs = MyDocuments()) return JoinPath(*docs, table.Text(kTextHistoryFileName));
    return JoinPath(programFolder_, kHistoryFileName);
}

sc::SecureBuffer AppSettings::HistoryKeyMaterial() const {
    std::string_view text(historyKeyMaterial);
    text = text.substr(0, text.find('\0'));
    text = text.substr(0, kHistoryKeyMaterialSize);
    if (text.empty()) text = kDefaultHistoryKeyMaterial;
    sc::SecureBuffer out(kHistoryKeyMaterialSize + 1);
    std::copy(text.begin(), text.end(), out.data());
    return out;
}

std::string AppSettings::FolderForDisplay(std::string_view stored, const StringTable& table) const {
    if (stored.empty()) return table.Text(kTextSameAsSource);
    const auto& docs = MyDocuments();
    if (docs && TrimTrailingSlashes(std::string(stored)) == *docs) {
        return table.Text(kTextMyDocuments);
    }
    return std::string(stored);
}

std::string AppSettings::FolderForStorage(std::string_view shown, const StringTable& table) const {
    if (EqualsIgnoringAsciiCase(shown, table.Text(kTextSameAsSource))) return {};
    if (EqualsIgnoringAsciiCase(shown, table.Text(kTextMyDocuments))) {
        const auto& docs = MyDocuments();
        return docs ? *docs : std::string(shown);
    }
    return std::string(shown);
}

}  // namespace sc::app
