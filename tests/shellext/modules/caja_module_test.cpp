// The Caja module loaded as Caja loads it, with the extension library's own menu types.
#include <glib-object.h>
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>

#include "tests/shellext/modules/module_cases.h"

namespace sc::shell::test {

struct CajaApi {
    static constexpr const char* kName = "caja";
    static constexpr const char* kTipProperty = "tip";
    static GType FileInfoInterface() { return CAJA_TYPE_FILE_INFO; }
    static void FillFileInfo(gpointer iface) {
        static_cast<CajaFileInfoIface*>(iface)->get_location =
            reinterpret_cast<GFile* (*)(CajaFileInfo*)>(TestFileLocation);
    }
    static GList* FileItems(GObject* provider, GtkWidget* window, GList* files) {
        return caja_menu_provider_get_file_items(CAJA_MENU_PROVIDER(provider), window, files);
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
        CajaMenu* menu = nullptr;
        g_object_get(item, "menu", &menu, nullptr);
        if (menu == nullptr) return nullptr;
        GList* items = caja_menu_get_items(menu);
        g_object_unref(menu);
        return items;
    }
    static std::vector<GType> Load(const std::string& path) { return LoadTypeModule(path, "caja"); }
};

using Apis = ::testing::Types<CajaApi>;
INSTANTIATE_TYPED_TEST_SUITE_P(Caja, ModuleTest, Apis);

}  // namespace sc::shell::test
