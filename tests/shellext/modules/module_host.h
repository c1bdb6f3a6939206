#pragma once
// A host for one file manager's module, as the file manager loads it: the module's entry points,
// its provider type, a test implementation of the API's file-info interface fed with locations,
// and the items the provider returns. The module under test is the test build that starts a
// recording stand-in (SC_FAKE_PROGRAM) instead of the installed program.
//
// Each test program defines an Api type and includes this header once:
//   static constexpr const char* kName;                  // the module's short name
//   static GType FileInfoInterface();                    // the API's file-info interface
//   static GFile* Location(GObject* fileInfo);           // slot to fill in the test's file info
//   static GList* FileItems(GObject* provider, GList* files);
//   static GList* SubmenuItems(GObject* item);           // owned list of owned items, or null
//   static const char* kTipProperty;
//   static std::vector<GType> Load(const std::string& modulePath);  // initialize + list_types
#include <gio/gio.h>
#include <gmodule.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shellext/core/shell_menu.h"

namespace sc::shell::test {

namespace fs = std::filesystem;

// A loader like the file managers' own: a type module whose code is the already opened module.
struct HostModule {
    GTypeModule parent;
};
struct HostModuleClass {
    GTypeModuleClass parent;
};
inline GType HostModuleType() {
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(HostModuleClass);
        info.instance_size = sizeof(HostModule);
        info.class_init = [](gpointer klass, gpointer) {
            G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean { return TRUE; };
            G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
        };
        return g_type_register_static(G_TYPE_TYPE_MODULE, "ScTestHostModule", &info, GTypeFlags(0));
    }();
    return type;
}

// Opens a module file and runs `<prefix>_module_initialize` and `_list_types` on a new type
// module, as Nautilus, Caja and Nemo do.
inline std::vector<GType> LoadTypeModule(const std::string& path, const std::string& prefix) {
    GModule* handle = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << g_module_error();
        return {};
    }
    gpointer init = nullptr, list = nullptr;
    EXPECT_TRUE(g_module_symbol(handle, (prefix + "_module_initialize").c_str(), &init));
    EXPECT_TRUE(g_module_symbol(handle, (prefix + "_module_list_types").c_str(), &list));
    if (init == nullptr || list == nullptr) return {};
    auto* module = G_TYPE_MODULE(g_object_new(HostModuleType(), nullptr));
    g_type_module_set_name(module, path.c_str());
    EXPECT_TRUE(g_type_module_use(module));
    reinterpret_cast<void (*)(GTypeModule*)>(init)(module);
    const GType* types = nullptr;
    int count = 0;
    reinterpret_cast<void (*)(const GType**, int*)>(list)(&types, &count);
    return std::vector<GType>(types,
                              types + count);  // module and handle stay, as in a file manager
}

// The test's file info: a location and nothing else the modules need.
struct TestFile {
    GObject parent;
    GFile* location;
};
struct TestFileClass {
    GObjectClass parent;
};

template <typename Api>
GType TestFileType() {
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(TestFileClass);
        info.instance_size = sizeof(TestFile);
        info.class_init = [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = [](GObject* o) {
                g_clear_object(&reinterpret_cast<TestFile*>(o)->location);
                G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(o);
            };
        };
        const GType t =
            g_type_register_static(G_TYPE_OBJECT, "ScTestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo iface{[](gpointer i, gpointer) { Api::FillFileInfo(i); }, nullptr,
                                   nullptr};
        g_type_add_interface_static(t, Api::FileInfoInterface(), &iface);
        return t;
    }();
    return type;
}

inline GFile* TestFileLocation(GObject* info) {
    return G_FILE(g_object_ref(reinterpret_cast<TestFile*>(info)->location));
}

// A selection of file infos for URIs or local paths (freed with the object).
template <typename Api>
class Selection {
  public:
    explicit Selection(const std::vector<std::string>& locations) {
        for (const auto& l : locations) {
            auto* info = reinterpret_cast<TestFile*>(g_object_new(TestFileType<Api>(), nullptr));
            info->location = l.find("://") != std::string::npos ? g_file_new_for_uri(l.c_str())
                                                                : g_file_new_for_path(l.c_str());
            list_ = g_list_append(list_, info);
        }
    }
    ~Selection() { g_list_free_full(list_, g_object_unref); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    GList* list() const { return list_; }

  private:
    GList* list_ = nullptr;
};

inline std::string StringProperty(GObject* object, const char* name) {
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    std::string s = value != nullptr ? value : "";
    g_free(value);
    return s;
}

struct ItemView {
    std::string name, label, tip, icon;
    bool operator==(const ItemView&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const ItemView& i) {
    return o << "{" << i.name << ", " << i.label << ", " << i.tip << ", " << i.icon << "}";
}

// What the provider shows for a selection: the top items and, below the first, its submenu.
struct MenuView {
    std::vector<ItemView> top;
    std::vector<ItemView> submenu;
    std::vector<GObject*> submenuItems;  // owned, for activation
    MenuView() = default;
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;
    ~MenuView() {
        for (GObject* o : submenuItems) g_object_unref(o);
    }
};

// The recording stand-in for the program: writes its argument vector, each ended by NUL, next to
// itself once it runs.
class FakeProgram {
  public:
    explicit FakeProgram(std::string path) : path_(std::move(path)) {}
    void Install() const {
        std::ofstream(path_)
            << "#!/bin/sh\n"
               "printf '%s\\0' \"$0\" \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.argv\"\n";
        ::chmod(path_.c_str(), 0755);
        fs::remove(path_ + ".argv");
    }
    void Remove() const { fs::remove(path_); }
    const std::string& path() const { return path_; }

    // The arguments of the started program, once it has written them; nothing when it did not
    // run within a generous wait (this checks that it runs, not how fast).
    std::optional<std::vector<std::string>> WaitForArguments() const {
        const std::string argv = path_ + ".argv";
        for (int i = 0; i < 3000 && !fs::exists(argv); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(argv)) return std::nullopt;
        std::ifstream in(argv, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        fs::remove(argv);
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(bytes.substr(start, end - start));
        return args;
    }

  private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Messages logged in a domain: the module's own (a message it has no display for) or GLib's.
struct LoggedMessages {
    std::vector<std::string> texts;
    std::string domain;
    guint handler;
    explicit LoggedMessages(std::string logDomain = "sealshell") : domain(std::move(logDomain)) {
        handler = g_log_set_handler(
            domain.c_str(), GLogLevelFlags(G_LOG_LEVEL_MASK),
            [](const gchar*, GLogLevelFlags, const gchar* m, gpointer self) {
                static_cast<LoggedMessages*>(self)->texts.emplace_back(m);
            },
            this);
    }
    ~LoggedMessages() { g_log_remove_handler(domain.c_str(), handler); }
    LoggedMessages(const LoggedMessages&) = delete;
    LoggedMessages& operator=(const LoggedMessages&) = delete;
};

}  // namespace sc::shell::test
