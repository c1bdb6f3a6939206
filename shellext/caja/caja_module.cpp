// The menu in Caja (GTK 3): one item named after the product with a submenu of the commands for
// the selection.
#include <libcaja-extension/caja-extension-types.h>
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>

#include "shellext/adapter/menu_glue.h"

namespace {

using sc::shell::ShellMenu;
namespace adapter = sc::shell::adapter;

constexpr const char* kTypeName = "SealedchamberCajaMenu";
GType gProviderType = 0;

GList* GetFileItems(CajaMenuProvider* provider, GtkWidget* window, GList* files) {
    const auto& menu = adapter::MenuOf(provider);
    const auto paths = adapter::LocalPaths(files, caja_file_info_get_location);
    if (!paths) return nullptr;
    const auto entries = menu->EntriesFor(*paths);
    if (entries.empty()) return nullptr;

    CajaMenu* submenu = caja_menu_new();
    for (const auto& entry : entries) {
        CajaMenuItem* item = caja_menu_item_new(adapter::ItemName(entry.verb).c_str(),
                                                entry.label.c_str(), entry.tip.c_str(), nullptr);
        adapter::ConnectCommand(G_OBJECT(item), menu, entry.command, *paths, window);
        caja_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    CajaMenuItem* top =
        caja_menu_item_new(adapter::ItemName("menu").c_str(), menu->Title().c_str(),
                           menu->Title().c_str(), std::string(ShellMenu::kIconName).c_str());
    caja_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, top);
}

void MenuProviderInit(gpointer iface, gpointer) {
    static_cast<CajaMenuProviderIface*>(iface)->get_file_items = GetFileItems;
}

}  // namespace

SC_MODULE_EXPORT void caja_module_initialize(GTypeModule* module) {
    if (adapter::RegisteredByOtherModule(kTypeName, G_TYPE_PLUGIN(module))) return;
    gProviderType = g_type_module_register_type(module, G_TYPE_OBJECT, kTypeName,
                                                &adapter::ProviderTypeInfo(), GTypeFlags(0));
    const GInterfaceInfo menuProvider{MenuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, gProviderType, CAJA_TYPE_MENU_PROVIDER, &menuProvider);
}

SC_MODULE_EXPORT void caja_module_shutdown() {}

SC_MODULE_EXPORT void caja_module_list_types(const GType** types, int* count) {
    *types = &gProviderType;
    *count = gProviderType != 0 ? 1 : 0;
}
