#pragma once
// What the file managers' modules share, compiled into each module with that file manager's
// toolkit: the selection as local paths, the command a menu item carries and the message shown
// when a start fails. The menu objects themselves differ per extension API and stay in the
// modules.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shellext/core/shell_menu.h"

// Only the entry points a file manager looks up leave a module.
#define SC_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace sc::shell::adapter {

// The local paths of the selection in its order, or nothing when the selection is empty or an
// item is not a file:// location (a remote one, even where GVfs would lend it a local path):
// then the module offers no menu.
template <typename FileInfo>
std::optional<std::vector<std::string>> LocalPaths(GList* files, GFile* (*locationOf)(FileInfo*)) {
    if (files == nullptr) return std::nullopt;
    std::vector<std::string> paths;
    for (GList* l = files; l != nullptr; l = l->next) {
        GFile* location = locationOf(static_cast<FileInfo*>(l->data));
        char* path = location != nullptr && g_file_has_uri_scheme(location, "file")
                         ? g_file_get_path(location)
                         : nullptr;
        if (location != nullptr) g_object_unref(location);
        if (path == nullptr) return std::nullopt;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

// The provider type every module registers through its API: a plain GObject that makes its menu
// when the file manager creates it (the program is looked for then).
const GTypeInfo& ProviderTypeInfo();
// The menu of a provider of that type.
const std::shared_ptr<const ShellMenu>& MenuOf(gpointer provider);

// Item names are unique per extension in a file manager.
std::string ItemName(std::string_view verb);

// Makes activating `item` run `command` for `paths`; a message the start returns is shown as a
// dialog over `window` (may be null; it need not outlive the item).
void ConnectCommand(GObject* item, std::shared_ptr<const ShellMenu> menu, MenuCommand command,
                    std::vector<std::string> paths, GtkWidget* window);

// A small dialog with an OK button, titled with the product name, over the file manager's window.
void ShowMessage(GtkWidget* window, const std::string& title, const std::string& text);

// A type with this name already registered by another copy of the module: registering it again
// would add a second submenu (and a warning), so that copy stays silent.
bool RegisteredByOtherModule(const char* typeName, GTypePlugin* self);

}  // namespace sc::shell::adapter
