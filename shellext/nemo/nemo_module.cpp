// The menu in Nemo (GTK 3): one item named after the product with a submenu of the commands for
// the selection.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>

#include "shellext/adapter/menu_glue.h"

namespace {

using sc::shell::ShellMenu;
namespace adapter = sc::shell::adapter;

constexpr const char* kTypeName = "SealedchamberNemoMenu";

struct Provider {
    GObject parent;
    std::shared_ptr<const ShellMenu>* menu;
};
struct ProviderClass {
    GObjectClass parent;
};

GType gProviderType = 0;
GObjectClass* gParentClass = nullptr;

GList* GetFileItems(NemoMenuProvider* provider, GtkWidget* window, GList* files) {
    const auto& menu = *reinterpret_cast<Provider*>(provider)->menu;
    const auto paths = adapter::LocalPaths(files, nemo_file_info_get_location);
    if (!paths) return nullptr;
    const auto entries = menu->EntriesFor(*paths);
    if (entries.empty()) return nullptr;

    NemoMenu* submenu = nemo_menu_new();
    for (const auto& entry : entries) {
        NemoMenuItem* item = nemo_menu_item_new(adapter::ItemName(entry.verb).c_str(),
                                                entry.label.c_str(), entry.tip.c_str(), nullptr);
        adapter::ConnectCommand(G_OBJECT(item), menu, entry.command, *paths, window);
        nemo_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    NemoMenuItem* top =
        nemo_menu_item_new(adapter::ItemName("menu").c_str(), menu->Title().c_str(),
                           menu->Title().c_str(), std::string(ShellMenu::kIconName).c_str());
    nemo_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, top);
}

void ProviderFinalize(GObject* object) {
    delete reinterpret_cast<Provider*>(object)->menu;
    gParentClass->finalize(object);
}

void ProviderClassInit(gpointer klass, gpointer) {
    gParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = ProviderFinalize;
}

void ProviderInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<Provider*>(instance)->menu =
        new std::shared_ptr<const ShellMenu>(adapter::MakeMenu());
}

void MenuProviderInit(gpointer iface, gpointer) {
    static_cast<NemoMenuProviderIface*>(iface)->get_file_items = GetFileItems;
}

}  // namespace

SC_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
    if (adapter::RegisteredByOtherModule(kTypeName, G_TYPE_PLUGIN(module))) return;
    const GTypeInfo info{sizeof(ProviderClass),
                         nullptr,
                         nullptr,
                         ProviderClassInit,
                         nullptr,
                         nullptr,
                         sizeof(Provider),
                         0,
                         ProviderInit,
                         nullptr};
    gProviderType =
        g_type_module_register_type(module, G_TYPE_OBJECT, kTypeName, &info, GTypeFlags(0));
    const GInterfaceInfo menuProvider{MenuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, gProviderType, NEMO_TYPE_MENU_PROVIDER, &menuProvider);
}

SC_MODULE_EXPORT void nemo_module_shutdown() {}

SC_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* count) {
    *types = &gProviderType;
    *count = gProviderType != 0 ? 1 : 0;
}
