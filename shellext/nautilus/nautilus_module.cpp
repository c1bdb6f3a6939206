// The menu in Nautilus (GTK 4, extensions-4 interface): one item named after the product with a
// submenu of the commands for the selection.
#include "shellext/adapter/menu_glue.h"

// The header declares the entry points without C linkage; GLib's own headers are in already.
extern "C" {
#include <nautilus-extension.h>
}

namespace {

using sc::shell::ShellMenu;
namespace adapter = sc::shell::adapter;

constexpr const char* kTypeName = "SealedchamberNautilusMenu";

struct Provider {
    GObject parent;
    std::shared_ptr<const ShellMenu>* menu;
};
struct ProviderClass {
    GObjectClass parent;
};

GType gProviderType = 0;
GObjectClass* gParentClass = nullptr;

GList* GetFileItems(NautilusMenuProvider* provider, GList* files) {
    const auto& menu = *reinterpret_cast<Provider*>(provider)->menu;
    const auto paths = adapter::LocalPaths(files, nautilus_file_info_get_location);
    if (!paths) return nullptr;
    const auto entries = menu->EntriesFor(*paths);
    if (entries.empty()) return nullptr;

    NautilusMenu* submenu = nautilus_menu_new();
    for (const auto& entry : entries) {
        NautilusMenuItem* item = nautilus_menu_item_new(
            adapter::ItemName(entry.verb).c_str(), entry.label.c_str(), entry.tip.c_str(), nullptr);
        adapter::ConnectCommand(G_OBJECT(item), menu, entry.command, *paths, nullptr);
        nautilus_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    NautilusMenuItem* top =
        nautilus_menu_item_new(adapter::ItemName("menu").c_str(), menu->Title().c_str(),
                               menu->Title().c_str(), std::string(ShellMenu::kIconName).c_str());
    nautilus_menu_item_set_submenu(top, submenu);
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
    static_cast<NautilusMenuProviderInterface*>(iface)->get_file_items = GetFileItems;
}

}  // namespace

SC_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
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
    g_type_module_add_interface(module, gProviderType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

SC_MODULE_EXPORT void nautilus_module_shutdown() {}

SC_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
    *types = &gProviderType;
    *count = gProviderType != 0 ? 1 : 0;
}
