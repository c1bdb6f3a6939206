// The menu in Thunar (GTK 3, thunarx): one item named after the product with a submenu of the
// commands for the selection.
#include "shellext/adapter/menu_glue.h"

// Some of the headers declare functions without C linkage; GLib's and GTK's are in already.
extern "C" {
#include <thunarx/thunarx.h>
}

namespace {

using sc::shell::ShellMenu;
namespace adapter = sc::shell::adapter;

constexpr const char* kTypeName = "SealedchamberThunarMenu";
GType gProviderType = 0;

GList* GetFileMenuItems(ThunarxMenuProvider* provider, GtkWidget* window, GList* files) {
    const auto& menu = adapter::MenuOf(provider);
    const auto paths = adapter::LocalPaths(files, thunarx_file_info_get_location);
    if (!paths) return nullptr;
    const auto entries = menu->EntriesFor(*paths);
    if (entries.empty()) return nullptr;

    ThunarxMenu* submenu = thunarx_menu_new();
    for (const auto& entry : entries) {
        ThunarxMenuItem* item = thunarx_menu_item_new(
            adapter::ItemName(entry.verb).c_str(), entry.label.c_str(), entry.tip.c_str(), nullptr);
        adapter::ConnectCommand(G_OBJECT(item), menu, entry.command, *paths, window);
        thunarx_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    ThunarxMenuItem* top =
        thunarx_menu_item_new(adapter::ItemName("menu").c_str(), menu->Title().c_str(),
                              menu->Title().c_str(), std::string(ShellMenu::kIconName).c_str());
    thunarx_menu_item_set_menu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, top);
}

void MenuProviderInit(gpointer iface, gpointer) {
    static_cast<ThunarxMenuProviderIface*>(iface)->get_file_menu_items = GetFileMenuItems;
}

}  // namespace

SC_MODULE_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin) {
    if (const gchar* mismatch = thunarx_check_version(THUNARX_MAJOR_VERSION, THUNARX_MINOR_VERSION,
                                                      THUNARX_MICRO_VERSION)) {
        g_warning("Version mismatch: %s", mismatch);
        return;
    }
    if (adapter::RegisteredByOtherModule(kTypeName, G_TYPE_PLUGIN(plugin))) return;
    // The items Thunar holds call back into this module: keep it loaded.
    thunarx_provider_plugin_set_resident(plugin, TRUE);
    gProviderType = thunarx_provider_plugin_register_type(
        plugin, G_TYPE_OBJECT, kTypeName, &adapter::ProviderTypeInfo(), GTypeFlags(0));
    const GInterfaceInfo menuProvider{MenuProviderInit, nullptr, nullptr};
    thunarx_provider_plugin_add_interface(plugin, gProviderType, THUNARX_TYPE_MENU_PROVIDER,
                                          &menuProvider);
}

SC_MODULE_EXPORT void thunar_extension_shutdown() {}

SC_MODULE_EXPORT void thunar_extension_list_types(const GType** types, gint* count) {
    *types = &gProviderType;
    *count = gProviderType != 0 ? 1 : 0;
}
