// The Thunar module loaded as Thunar loads it, with the thunarx library's own menu types.
#include <glib-object.h>
#include <gtk/gtk.h>

extern "C" {
#include <thunarx/thunarx.h>
}

#include "tests/shellext/modules/module_cases.h"

namespace sc::shell::test {

// Thunar's loader is a type module that implements the provider-plugin interface. Debian's
// libthunarx loads plugins from its fixed folder only, so the test host has its own, the same way.
GType HostPluginType() {
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(HostModuleClass);
        info.instance_size = sizeof(HostModule);
        // The interface's "resident" property: the host never unloads a plugin.
        info.class_init = [](gpointer klass, gpointer) {
            auto* objectClass = G_OBJECT_CLASS(klass);
            objectClass->get_property = [](GObject*, guint, GValue* value, GParamSpec*) {
                g_value_set_boolean(value, TRUE);
            };
            objectClass->set_property = [](GObject*, guint, const GValue*, GParamSpec*) {};
            g_object_class_override_property(objectClass, 1, "resident");
        };
        const GType t =
            g_type_register_static(HostModuleType(), "ScTestThunarPlugin", &info, GTypeFlags(0));
        const GInterfaceInfo plugin{
            [](gpointer i, gpointer) {
                auto* iface = static_cast<ThunarxProviderPluginIface*>(i);
                iface->get_resident = [](const ThunarxProviderPlugin*) -> gboolean { return TRUE; };
                iface->set_resident = [](ThunarxProviderPlugin*, gboolean) {};
                iface->register_type = [](ThunarxProviderPlugin* p, GType parent, const gchar* name,
                                          const GTypeInfo* typeInfo, GTypeFlags flags) {
                    return g_type_module_register_type(G_TYPE_MODULE(p), parent, name, typeInfo,
                                                       flags);
                };
                iface->add_interface = [](ThunarxProviderPlugin* p, GType instance, GType interface,
                                          const GInterfaceInfo* interfaceInfo) {
                    g_type_module_add_interface(G_TYPE_MODULE(p), instance, interface,
                                                interfaceInfo);
                };
            },
            nullptr, nullptr};
        g_type_add_interface_static(t, THUNARX_TYPE_PROVIDER_PLUGIN, &plugin);
        return t;
    }();
    return type;
}

struct ThunarApi {
    static constexpr const char* kName = "thunar";
    static constexpr const char* kTipProperty = "tooltip";
    static GType FileInfoInterface() { return THUNARX_TYPE_FILE_INFO; }
    static void FillFileInfo(gpointer iface) {
        static_cast<ThunarxFileInfoIface*>(iface)->get_location =
            reinterpret_cast<GFile* (*)(ThunarxFileInfo*)>(TestFileLocation);
    }
    // Through the interface: the library's wrapper insists on a window, which needs a display.
    static GList* FileItems(GObject* provider, GtkWidget* window, GList* files) {
        auto* p = THUNARX_MENU_PROVIDER(provider);
        return THUNARX_MENU_PROVIDER_GET_IFACE(p)->get_file_menu_items(p, window, files);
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
        ThunarxMenu* menu = nullptr;
        g_object_get(item, "menu", &menu, nullptr);
        if (menu == nullptr) return nullptr;
        GList* items = thunarx_menu_get_items(menu);
        g_object_unref(menu);
        return items;
    }
    static std::vector<GType> Load(const std::string& path) {
        GModule* handle = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << g_module_error();
            return {};
        }
        gpointer init = nullptr, list = nullptr;
        EXPECT_TRUE(g_module_symbol(handle, "thunar_extension_initialize", &init));
        EXPECT_TRUE(g_module_symbol(handle, "thunar_extension_list_types", &list));
        if (init == nullptr || list == nullptr) return {};
        GObject* plugin = G_OBJECT(g_object_new(HostPluginType(), nullptr));
        g_type_module_set_name(G_TYPE_MODULE(plugin), path.c_str());
        EXPECT_TRUE(g_type_module_use(G_TYPE_MODULE(plugin)));
        reinterpret_cast<void (*)(ThunarxProviderPlugin*)>(init)(THUNARX_PROVIDER_PLUGIN(plugin));
        const GType* types = nullptr;
        gint count = 0;
        reinterpret_cast<void (*)(const GType**, gint*)>(list)(&types, &count);
        return std::vector<GType>(types, types + count);  // the plugin stays, as in Thunar
    }
};

using Apis = ::testing::Types<ThunarApi>;
INSTANTIATE_TYPED_TEST_SUITE_P(Thunar, ModuleTest, Apis);

}  // namespace sc::shell::test
