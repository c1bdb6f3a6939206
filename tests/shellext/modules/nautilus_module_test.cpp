// The Nautilus module loaded as Nautilus loads it, with the extension library's own menu types.
#include <glib-object.h>
#include <gtk/gtk.h>

extern "C" {
#include <nautilus-extension.h>
}

#include "tests/shellext/modules/module_cases.h"

namespace sc::shell::test {

struct NautilusApi {
    static constexpr const char* kName = "nautilus";
    static constexpr const char* kTipProperty = "tip";
    static GType FileInfoInterface() { return NAUTILUS_TYPE_FILE_INFO; }
    static void FillFileInfo(gpointer iface) {
        static_cast<NautilusFileInfoInterface*>(iface)->get_location =
            reinterpret_cast<GFile* (*)(NautilusFileInfo*)>(TestFileLocation);
    }
    // Nautilus passes no window: a dialog finds the application's window itself.
    static GList* FileItems(GObject* provider, GtkWidget*, GList* files) {
        return nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
    }
    static bool InitDisplay() { return gtk_init_check(); }
    static GtkWidget* NewWindow() { return gtk_window_new(); }
    static std::vector<GtkWindow*> Toplevels() {
        std::vector<GtkWindow*> windows;
        GListModel* list = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
            windows.push_back(w);
            g_object_unref(w);  // the list keeps it
        }
        return windows;
    }
    static GList* SubmenuItems(GObject* item) {
        NautilusMenu* menu = nullptr;
        g_object_get(item, "menu", &menu, nullptr);
        if (menu == nullptr) return nullptr;
        GList* items = nautilus_menu_get_items(menu);
        g_object_unref(menu);
        return items;
    }
    static std::vector<GType> Load(const std::string& path) {
        return LoadTypeModule(path, "nautilus");
    }
};

using Apis = ::testing::Types<NautilusApi>;
INSTANTIATE_TYPED_TEST_SUITE_P(Nautilus, ModuleTest, Apis);

}  // namespace sc::shell::test
