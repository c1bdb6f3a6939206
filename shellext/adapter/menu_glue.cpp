#include "shellext/adapter/menu_glue.h"

#include <utility>

namespace sc::shell::adapter {
namespace {

struct ItemCommand {
    std::shared_ptr<const ShellMenu> menu;
    MenuCommand command;
    std::vector<std::string> paths;
    GWeakRef window;
};

void FreeItemCommand(gpointer data, GClosure*) {
    auto* c = static_cast<ItemCommand*>(data);
    g_weak_ref_clear(&c->window);
    delete c;
}

// On the file manager's thread: the start only spawns, so the menu does not wait.
void OnActivate(GObject*, gpointer data) {
    auto* c = static_cast<ItemCommand*>(data);
    const std::string message = c->menu->Run(c->command, c->paths);
    if (message.empty()) return;
    auto* window = static_cast<GtkWidget*>(g_weak_ref_get(&c->window));
    ShowMessage(window, c->menu->Title(), message);
    if (window != nullptr) g_object_unref(window);
}

#if GTK_MAJOR_VERSION >= 4
GtkWindow* ParentWindow(GtkWidget* window) {
    if (window != nullptr) {
        GtkRoot* root = gtk_widget_get_root(window);
        if (GTK_IS_WINDOW(root)) return GTK_WINDOW(root);
    }
    // The GTK 4 menu interface passes no window: use the application's active one.
    GApplication* app = g_application_get_default();
    return GTK_IS_APPLICATION(app) ? gtk_application_get_active_window(GTK_APPLICATION(app))
                                   : nullptr;
}
#else
GtkWindow* ParentWindow(GtkWidget* window) {
    if (window == nullptr) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(window);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}
#endif

}  // namespace

namespace {

std::shared_ptr<const ShellMenu> MakeMenu() {
#ifdef SC_SHELL_TEST_PROGRAM
    // Test builds of the modules start a recording stand-in instead of the installed program.
    return std::make_shared<const ShellMenu>(SC_SHELL_TEST_PROGRAM);
#else
    return std::make_shared<const ShellMenu>();
#endif
}

struct Provider {
    GObject parent;
    std::shared_ptr<const ShellMenu>* menu;
};
struct ProviderClass {
    GObjectClass parent;
};

GObjectClass* gParentClass = nullptr;

void ProviderFinalize(GObject* object) {
    delete reinterpret_cast<Provider*>(object)->menu;
    gParentClass->finalize(object);
}

void ProviderClassInit(gpointer klass, gpointer) {
    gParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = ProviderFinalize;
}

void ProviderInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<Provider*>(instance)->menu = new std::shared_ptr<const ShellMenu>(MakeMenu());
}

}  // namespace

const GTypeInfo& ProviderTypeInfo() {
    static const GTypeInfo info{sizeof(ProviderClass),
                                nullptr,
                                nullptr,
                                ProviderClassInit,
                                nullptr,
                                nullptr,
                                sizeof(Provider),
                                0,
                                ProviderInit,
                                nullptr};
    return info;
}

const std::shared_ptr<const ShellMenu>& MenuOf(gpointer provider) {
    return *static_cast<Provider*>(provider)->menu;
}

std::string ItemName(std::string_view verb) {
    return "Sealedchamber::" + std::string(verb);
}

void ConnectCommand(GObject* item, std::shared_ptr<const ShellMenu> menu, MenuCommand command,
                    std::vector<std::string> paths, GtkWidget* window) {
    auto* c = new ItemCommand{std::move(menu), command, std::move(paths), {}};
    g_weak_ref_init(&c->window, window);
    g_signal_connect_data(item, "activate", G_CALLBACK(OnActivate), c, FreeItemCommand,
                          GConnectFlags(0));
}

void ShowMessage(GtkWidget* window, const std::string& title, const std::string& text) {
    if (gdk_display_get_default() == nullptr) {
        // No display to show a dialog on (a file manager always has one): at least log it.
        g_message("%s: %s", title.c_str(), text.c_str());
        return;
    }
    GtkWindow* parent = ParentWindow(window);
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
#if GTK_MAJOR_VERSION >= 4
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
#else
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
#endif
}

bool RegisteredByOtherModule(const char* typeName, GTypePlugin* self) {
    const GType existing = g_type_from_name(typeName);
    return existing != 0 && g_type_get_plugin(existing) != self;
}

}  // namespace sc::shell::adapter
