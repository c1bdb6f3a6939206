// The Nemo module loaded as Nemo loads it, with the extension library's own menu types.
#include <glib-object.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "tests/shellext/modules/module_cases.h"

namespace sc::shell::test {

struct NemoApi {
    static constexpr const char* kName = "nemo";
    static constexpr const char* kTipProperty = "tip";
    static GType FileInfoInterface() { return NEMO_TYPE_FILE_INFO; }
    static void FillFileInfo(gpointer iface) {
        static_cast<NemoFileInfoInterface*>(iface)->get_location =
            reinterpret_cast<GFile* (*)(NemoFileInfo*)>(TestFileLocation);
    }
    static GList* FileItems(GObject* provider, GtkWidget* window, GList* files) {
        return nemo_menu_provider_get_file_items(NEMO_MENU_PROVIDER(provider), window, files);
    }
    static bool InitDisplay() { return gtk_init_check(nullptr, nullptr); }
    static GtkWidget* NewWindow() { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }
    static std::vector<GtkWindow*> Toplevels() {
        std::vector<GtkWindow*> windows;
        GList* list = gtk_window_list_toplevels();
        for (GList* l = list; l != nullptr; l = l->next) windows.push_back(GTK_WINDOW(l->data));
        g_list_free(list);
        return windows;
    }
    static GList* SubmenuItems(GObject* item) {
        NemoMenu* menu = nullptr;
        g_object_get(item, "menu", &menu, nullptr);
        if (menu == nullptr) return nullptr;
        GList* items = nemo_menu_get_items(menu);
        g_object_unref(menu);
        return items;
    }
    static std::vector<GType> Load(const std::string& path) { return LoadTypeModule(path, "nemo"); }
};

using Apis = ::testing::Types<NemoApi>;
INSTANTIATE_TYPED_TEST_SUITE_P(Nemo, ModuleTest, Apis);

}  // namespace sc::shell::test
