#pragma once
// The command line of sealcase: options, plain file arguments and command files.
//
// Grammar (Linux): an argument that begins with '-' is an option, passed to the parameter hook
// without its '-'; everything else is a plain argument. Options that begin with a second '-'
// are the long options (--help, --version, --list, --test, --json), matched in either case;
// --list and --test take the archive from the next argument or after '=' ("--list=a.ivc"). '/'
// begins an absolute path and '\' is an ordinary file-name character, so neither introduces an
// option. An option's letter is matched in either case; value options take the rest of the argument
// as their value
// ("-ereport.ivc", "-psecret"). A plain argument "@name" reads further arguments from the
// command file `name` (nesting up to five files deep).
//
// Passwords given with -p and -l are UTF-8 as typed; once the final checks have passed they are
// held in the engine's form (Windows-1252). A password that Windows-1252 cannot hold is refused:
// the Windows program could not have been given it, and mapping its characters to '?' would
// silently weaken it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/archive_document.h"
#include "app/core/extra_texts.h"
#include "app/core/string_table.h"
#include "engine/archive_entry.h"
#include "platform/status.h"

namespace sc::app {

inline constexpr unsigned kMaxCommandFileNesting = 5;
inline constexpr std::size_t kCommandFileChunkSize = 10000;

// Texts of the command line.
inline constexpr int kTextUnknownCommand = 186;     // "...Unknown command '%s'!"
inline constexpr int kTextPasswordRequired = 187;   // -n without a password
inline constexpr int kTextEncryptAndDecrypt = 191;  // both chosen
inline constexpr int kTextUsage = 192;              // the usage text of -h
inline constexpr int kTextErrorAccessingFile = 61295;
inline constexpr int kTextCannotReadCommandFile = 61296;
inline constexpr int kTextNestingTooDeep = 61297;
inline constexpr int kTextAddToSelfExtractor = 61298;
inline constexpr int kTextNoSourceFiles = 61299;
inline constexpr int kTextNoArchiveName = 61302;
inline constexpr int kTextWipeWithOperation = 61315;
// Splits a command file into tokens. Blanks are the bytes 0x00-0x20. A token that begins with a
// double quote runs to the next double quote (blanks included, quotes dropped, no escapes; an
// unterminated quote runs to the end of the input); any other token runs to the next blank, a
// double quote inside it being an ordinary character. An empty quoted token ("") ends the input.
// Tokens may span the chunks fed in. Token storage is wiped after each token (a token may be a
// password).
class CommandFileTokenizer {
  public:
    // Receives each token; returns false to stop reading.
    using Sink = std::function<bool(std::string_view token)>;

    CommandFileTokenizer() = default;
    CommandFileTokenizer(const CommandFileTokenizer&) = delete;
    CommandFileTokenizer& operator=(const CommandFileTokenizer&) = delete;
    ~CommandFileTokenizer();

    // False once reading has ended (empty quoted token, or the sink said stop).
    bool Feed(std::string_view bytes, const Sink& sink);
    // End of input: delivers an unfinished token.
    void Finish(const Sink& sink);
    bool Ended() const noexcept { return ended_; }

  private:
    enum class State { Between, Plain, Quoted };
    void Append(char c);
    bool Deliver(const Sink& sink);

    State state_ = State::Between;
    bool ended_ = false;
    std::string token_;
};

// The quiet pre-scan over the raw arguments (program name excluded): true when any word
// (separated by bytes up to 0x20) is "-q" (either case) followed by "+" or the end of the word.
// "-q-" does not count.
bool QuietPrescan(std::span<const std::string_view> args);

// The target name with the archive extension of its kind: for a self-extractor ".ivc" and
// ".exe" become ".run", ".run" stays and anything else gets ".run" appended; otherwise ".exe"
// and ".run" become ".ivc", ".ivc" stays and anything else gets ".ivc" appended. The extension is
// the part of the last path component from its last '.'; letter case is ignored.
std::string NormaliseTarget(std::string_view target, bool selfExtractor);

// Overwrites, in place, the value of every -p and -l option among argv[1..argc-1] with zero
// bytes, so that the process table (/proc/PID/cmdline) no longer shows the passwords.
void WipePasswordArguments(int argc, char** argv);

// Reads an environment variable, wipes its value in the process environment and removes it.
std::optional<std::string> TakeEnvironmentSecret(const char* name);

class CommandLineInfo {
  public:
    // `document` receives the option flags and adds the plain arguments.
    CommandLineInfo(ArchiveDocument& document, const StringTable& texts);
    // Wipes the passwords.
    ~CommandLineInfo();
    CommandLineInfo(const CommandLineInfo&) = delete;
    CommandLineInfo& operator=(const CommandLineInfo&) = delete;

    // Passwords to use when the command line gives no -p / -l (environment variables).
    void SetFallbackPasswords(std::optional<std::string> password,
                              std::optional<std::string> historyPassword);

    // Every process argument in order through the hook (is-last on the final one); parsing
    // ends early once `cancelled` is set. No arguments: the hook is never called.
    void ParseArguments(std::span<const std::string_view> args);

    // The parameter hook: `param` without its option character when `isOption` is set.
    // `isLast` runs the final checks after the argument (when no message has been set).
    void ParseParam(std::string_view param, bool isOption, bool isLast);

    // Reads a command file and feeds its tokens to the hook (is-last clear) while no message is
    // set and nothing was cancelled. False when the file cannot be opened. With `shell` set
    // when it has been read, the file is deleted.
    bool ReadCommandFile(const std::string& name);

    // Which -t option the command line gave.
    enum class OverwriteOption { None, Replace, Keep };

    // The message set is the usage text (option -h, -help, -? or --help).
    bool HelpRequested() const noexcept { return errorCode != 0 && messageId == kTextUsage; }

    // State, in the order the program keeps it.
    std::string message;
    int messageId = 0;  // id of the text in `message`
    bool cancelled = false;
    bool encrypt = false;
    bool decrypt = false;
    bool mail = false;
    bool shell = false;
    bool wipe = false;
    unsigned commandFileCount = 0;
    std::string decryptArchive;
    std::string targetArchive;
    std::string outputFolder;
    std::string password;         // UTF-8 while parsing, Windows-1252 after the final checks
    std::string historyPassword;  // likewise
    ArchiveEntryMap sourceFiles;
    ArchiveDocument* document;
    std::vector<std::string> fullPaths;
    Status errorCode = 0;
    bool passwordGiven = false;         // a -p option was seen
    bool historyPasswordGiven = false;  // a -l option was seen
    bool versionRequested = false;      // --version
    bool list = false;                  // --list
    bool test = false;                  // --test
    bool json = false;                  // --json
    std::string inspectArchive;         // the archive of --list or --test
    OverwriteOption overwriteOption = OverwriteOption::None;

    // Whether an operation that needs the archive password was chosen.
    [[nodiscard]] bool NeedsPassword() const { return encrypt || decrypt || list || test; }

  private:
    template <class... A>
    void SetMessage(int id, const A&... args);
    void SetOwnMessage(int id);
    void PlainArgument(std::string_view param);
    void Option(std::string_view param);
    void LongOption(std::string_view name);
    void FinalChecks();

    const StringTable& texts_;
    std::optional<std::string> fallbackPassword_;
    std::optional<std::string> fallbackHistoryPassword_;
    // The long option waiting for its archive in the next argument; nullptr: none.
    std::string* pendingValue_ = nullptr;
    // The wipe option came after files that were gathered as for an archive.
    bool wipeGatheredLate_ = false;
    std::string pendingOption_;
};

}  // namespace sc::app
