// Dolphin's service menus: the same commands, texts and argument vectors as the menu core gives
// the other file managers' modules.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "shellext/core/shell_launch.h"
#include "shellext/core/shell_texts.h"

namespace sc::shell {
namespace {

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

KeyFile Load(const std::string& name) {
    KeyFile file(g_key_file_new(), g_key_file_free);
    GError* error = nullptr;
    const std::string path = std::string(SC_DOLPHIN_DIR) + "/" + name;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                   &error)) {
        ADD_FAILURE() << path << ": " << error->message;
        g_error_free(error);
    }
    return file;
}

std::string Value(const KeyFile& file, const std::string& group, const char* key,
                  const char* locale = nullptr) {
    gchar* v = locale != nullptr
                   ? g_key_file_get_locale_string(file.get(), group.c_str(), key, locale, nullptr)
                   : g_key_file_get_value(file.get(), group.c_str(), key, nullptr);
    std::string s = v != nullptr ? v : "<missing>";
    g_free(v);
    return s;
}

// The argument vector a launcher makes of an Exec line for local files: %F gives every path as
// an argument, %f the one path in place.
std::vector<std::string> Expand(const std::string& exec, const std::vector<std::string>& paths) {
    gchar** argv = nullptr;
    EXPECT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) << exec;
    std::vector<std::string> args;
    for (gchar** a = argv; a != nullptr && *a != nullptr; ++a) {
        std::string arg = *a;
        if (arg == "%F") {
            args.insert(args.end(), paths.begin(), paths.end());
        } else if (const auto at = arg.find("%f"); at != std::string::npos) {
            args.push_back(arg.replace(at, 2, paths.front()));
        } else {
            args.push_back(arg);
        }
    }
    g_strfreev(argv);
    return args;
}

ShellTexts German() {
    std::ifstream in(std::string(SC_RESOURCES) + "/sealcase0407.lng", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    ShellTexts texts;
    EXPECT_GT(texts.ApplyModule(content), 0);
    return texts;
}

TEST(DolphinServiceMenu, ActionsStartTheProgramAsTheMenuCoreDoes) {
    const struct {
        const char* file;
        const char* action;
        MenuCommand command;
        int label;
        const char* path;
    } cases[] = {
        {"sealedchamber.desktop", "encrypt", MenuCommand::Encrypt, kTextEncrypt, "/data/a b.txt"},
        {"sealedchamber.desktop", "open", MenuCommand::OpenProgram, kTextOpenProgram, "/data/-w"},
        {"sealedchamber.desktop", "sendencrypted", MenuCommand::EncryptAndSend, kTextEncryptAndSend,
         "/data/a.txt"},
        {"sealedchamber.desktop", "wipe", MenuCommand::SecureDelete, kTextSecureDelete,
         "/data/folder"},
        {"sealedchamber-decrypt.desktop", "decrypt", MenuCommand::Decrypt, kTextDecrypt,
         "/data/my archive.ivc"},
    };
    const ShellTexts german = German();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const KeyFile file = Load(c.file);
        const std::string group = std::string("Desktop Action ") + c.action;
        const std::vector<std::string> paths{c.path};
        EXPECT_EQ(Expand(Value(file, group, "Exec"), paths),
                  CommandArguments("sealcase", c.command, paths, "/nonexistent"));
        EXPECT_EQ(Value(file, group, "Name"), ShellEnglishText(c.label));
        EXPECT_EQ(Value(file, group, "Name", "de"), german.Text(c.label));
        EXPECT_EQ(Value(file, group, "Icon"), "sealedchamber");
    }
}

TEST(DolphinServiceMenu, SubmenuAndSelections) {
    const KeyFile all = Load("sealedchamber.desktop");
    const KeyFile archive = Load("sealedchamber-decrypt.desktop");
    for (const KeyFile* f : {&all, &archive}) {
        EXPECT_EQ(Value(*f, "Desktop Entry", "Type"), "Service");
        EXPECT_EQ(Value(*f, "Desktop Entry", "X-KDE-ServiceTypes"), "KonqPopupMenu/Plugin");
        EXPECT_EQ(Value(*f, "Desktop Entry", "X-KDE-Submenu"), ShellEnglishText(kTextProductName));
        EXPECT_EQ(Value(*f, "Desktop Entry", "X-KDE-Submenu", "de"),
                  German().Text(kTextProductName));
    }
    // Every selection of files and folders; Decrypt only for exactly one archive.
    EXPECT_EQ(Value(all, "Desktop Entry", "MimeType"), "all/allfiles;inode/directory;");
    EXPECT_EQ(Value(all, "Desktop Entry", "Actions"), "encrypt;open;sendencrypted;wipe;");
    EXPECT_EQ(Value(archive, "Desktop Entry", "MimeType"), "application/x-sealedchamber-archive;");
    EXPECT_EQ(Value(archive, "Desktop Entry", "X-KDE-RequiredNumberOfUrls"), "1");
    EXPECT_EQ(Value(archive, "Desktop Entry", "Actions"), "decrypt;");
}

}  // namespace
}  // namespace sc::shell
